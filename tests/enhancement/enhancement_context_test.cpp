// The window and selected-text context: the choice of window, the context text, and a
// real capture and selection read of another process's window on the rigs.
#include "enhancement/screen_capture_service.h"
#include "enhancement/selected_text_service.h"
#include "support/async.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

using namespace quillsong;
using namespace quillsong::test;

namespace {

using Window = ScreenCaptureService::Window;

Window window(unsigned long id, std::optional<qint64> pid, int layer = 0, bool onScreen = true) {
    Window w;
    w.id = id;
    w.pid = pid;
    w.layer = layer;
    w.isOnScreen = onScreen;
    return w;
}

TEST(ScreenCaptureChoice, OwnWindowsNeverAndTheFrontmostApplicationFirst) {
    const qint64 own = 10, front = 20, other = 30;
    struct Case {
        QList<Window> windows;
        std::optional<qint64> frontmost;
        std::optional<unsigned long> expected;
        bool frontmostOnly = false;  // XWayland: no other window stands in for the focused one
    };
    const Case cases[] = {
        {{window(1, own), window(2, other), window(3, front)}, front, 3},
        {{window(1, own), window(2, other), window(3, front)}, own, 2},
        {{window(1, front, 1), window(2, front, 0, false), window(3, std::nullopt)}, front, 3},
        {{window(1, own)}, std::nullopt, std::nullopt},
        {{}, front, std::nullopt},
        {{window(1, own), window(2, other), window(3, front)}, front, 3, true},
        {{window(1, own), window(2, other)}, std::nullopt, std::nullopt, true},
        {{window(1, own), window(2, other)}, own, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const auto found = ScreenCaptureService::findTargetWindow(c.windows, own, c.frontmost, c.frontmostOnly);
        EXPECT_EQ(found ? std::optional<unsigned long>(found->id) : std::nullopt, c.expected);
    }

    Window named = window(1, other);
    named.appName = QStringLiteral("Mail");
    named.title = QStringLiteral("Inbox");
    EXPECT_EQ(ScreenCaptureService::windowContextText(named, QStringLiteral("one\ntwo")),
              QStringLiteral("Active Window: Inbox\nApplication: Mail\nWindow Content:\none\ntwo"));
    named.title.reset();
    EXPECT_EQ(ScreenCaptureService::windowContextText(named, std::nullopt),
              QStringLiteral("Active Window: Mail\nApplication: Mail\nWindow Content:\nNo text detected via OCR"));
    named.title = QString();
    EXPECT_TRUE(
        ScreenCaptureService::windowContextText(named, std::nullopt).startsWith(QStringLiteral("Active Window: \n")));
    EXPECT_TRUE(ScreenCaptureService::windowContextText(window(1, other), std::nullopt)
                    .startsWith(QStringLiteral("Active Window: Unknown\nApplication: Unknown\n")));
}

class WindowPeer {
public:
    WindowPeer(const QString& title, const QString& text) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUILLSONG_TEST_PEERS_DIR "/enhancement_window_peer"), {title, text});
    }
    ~WindowPeer() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool ready() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kEventWaitMs) {
            while (m_process.canReadLine())
                if (m_process.readLine().trimmed() == "ready") return true;
            if (m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(100);
        }
        return false;
    }

private:
    QProcess m_process;
};

TEST(WindowContext, CapturesAndRecognisesAnotherApplicationsWindow) {
    ASSERT_TRUE(requireRig(Rig::X11));
    WindowPeer peer(QStringLiteral("Inbox"), QStringLiteral("HELLO QUILLSONG"));
    ASSERT_TRUE(peer.ready());
    ScreenCaptureService service;
    ASSERT_TRUE(ScreenCaptureService::hasCaptureAccess());
    auto first = service.captureAndExtractText();
    // A second capture while one runs returns nothing and leaves the first alone.
    EXPECT_EQ(await(service.captureAndExtractText()), std::nullopt);
    const std::optional<QString> text = await(std::move(first));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(QStringLiteral("Active Window: Inbox\nApplication: "))) << text->toStdString();
    EXPECT_TRUE(text->contains(QStringLiteral("\nWindow Content:\n")));
    EXPECT_TRUE(text->contains(QStringLiteral("QUILLSONG"))) << text->toStdString();
    EXPECT_EQ(service.lastCapturedText(), text);
}

// The window's text is read in the dictation's language besides English, when its
// Tesseract data is installed; English alone otherwise.
TEST(WindowContext, RecognitionLanguagesFollowTheDictationAndWhatIsInstalled) {
    const QStringList withGerman{QStringLiteral("eng"), QStringLiteral("deu"), QStringLiteral("chi_sim")};
    const QStringList englishOnly{QStringLiteral("eng")};
    const struct {
        const char* language;
        QStringList installed;
        const char* system;
        const char* expected;
    } cases[] = {
        {"de", withGerman, "en_US", "deu+eng"},
        {"de", englishOnly, "en_US", "eng"},  // tesseract-ocr-deu not installed
        {"en", withGerman, "de_DE", "eng"},
        {"auto", withGerman, "de_AT", "deu+eng"},  // the desktop's language
        {"auto", withGerman, "C", "eng"},
        {"zh", withGerman, "en_US", "chi_sim+eng"},
        {"de", {QStringLiteral("deu")}, "en_US", "deu"},
        {"xx", withGerman, "en_US", "eng"},
        {"", {}, "en_US", "eng"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenCaptureService::recognitionLanguages(QString::fromUtf8(c.language), c.installed,
                                                             QString::fromUtf8(c.system)),
                  QString::fromUtf8(c.expected))
            << c.language << " / " << c.system;
}

// An installed language is found in the data folder and read together with English.
TEST(WindowContext, ReadsWithTheInstalledLanguages) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString english = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata");
    ASSERT_TRUE(QFile::copy(english, data.filePath(QStringLiteral("eng.traineddata"))));
    // The English data under another name stands for a second language here.
    ASSERT_TRUE(QFile::copy(english, data.filePath(QStringLiteral("deu.traineddata"))));
    qputenv("TESSDATA_PREFIX", data.path().toUtf8());
    QStringList installed = ScreenCaptureService::installedRecognitionLanguages();
    installed.sort();
    EXPECT_EQ(installed, (QStringList{QStringLiteral("deu"), QStringLiteral("eng")}));
    QImage page(900, 160, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        QFont font;
        font.setPixelSize(64);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(page.rect(), Qt::AlignCenter, QStringLiteral("HELLO QUILLSONG"));
    }
    const std::optional<QString> text = await(ScreenCaptureService::recognizeText(page, QStringLiteral("deu+eng")));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("QUILLSONG"))) << text->toStdString();
    EXPECT_FALSE(await(ScreenCaptureService::recognizeText(page, QStringLiteral("fra"))))
        << "a language without data reads nothing";
    qunsetenv("TESSDATA_PREFIX");
}

TEST(WindowContext, ReadsTheSelectionOfTheFocusedField) {
    ASSERT_TRUE(requireRig(Rig::X11 | Rig::AtSpi));
    WindowPeer peer(QStringLiteral("Selection"), QStringLiteral("selected words"));
    ASSERT_TRUE(peer.ready());
    std::optional<QString> selected;
    QElapsedTimer timer;
    timer.start();
    // The peer's accessible tree comes up a moment after its window.
    while (!selected && timer.elapsed() < kEventWaitMs) selected = await(SelectedTextService::getSelectedText());
    EXPECT_EQ(selected, QStringLiteral("selected words"));
}

}  // namespace
