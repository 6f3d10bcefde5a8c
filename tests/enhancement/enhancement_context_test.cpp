// The window and selected-text context: the choice of window, the context text, and a
// real capture and selection read of another process's window on the rigs.
#include "enhancement/screen_capture_service.h"
#include "enhancement/selected_text_service.h"
#include "support/async.h"
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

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
    };
    const Case cases[] = {
        {{window(1, own), window(2, other), window(3, front)}, front, 3},
        {{window(1, own), window(2, other), window(3, front)}, own, 2},
        {{window(1, front, 1), window(2, front, 0, false), window(3, std::nullopt)}, front, 3},
        {{window(1, own)}, std::nullopt, std::nullopt},
        {{}, front, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = ScreenCaptureService::findTargetWindow(c.windows, own, c.frontmost);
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
        while (timer.elapsed() < 10000) {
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

TEST(WindowContext, ReadsTheSelectionOfTheFocusedField) {
    ASSERT_TRUE(requireRig(Rig::X11 | Rig::AtSpi));
    WindowPeer peer(QStringLiteral("Selection"), QStringLiteral("selected words"));
    ASSERT_TRUE(peer.ready());
    std::optional<QString> selected;
    QElapsedTimer timer;
    timer.start();
    // The peer's accessible tree comes up a moment after its window.
    while (!selected && timer.elapsed() < 5000) selected = await(SelectedTextService::getSelectedText());
    EXPECT_EQ(selected, QStringLiteral("selected words"));
}

}  // namespace
