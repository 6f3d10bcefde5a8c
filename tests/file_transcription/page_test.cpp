// The Transcribe Audio page driven as the user drives it: files dropped, notified and
// cleared, the AI options, Start with its phases, the result and the error alert.
#include "file_fixture.h"
#include "support/screenshots.h"
#include "ui/transcribe/audio_transcribe_view.h"
#include "ui/transcribe/transcription_result_view.h"
#include "support/test_services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {
// An enhancement service with two presets that picks the first when switched on
// without one, as the real service does.
struct PresetEnhancement : FakeEnhancement {
    QList<RewritePreset> presets;
    PresetEnhancement() {
        for (const char* name : {"Polish", "Summary"}) {
            RewritePreset p;
            p.name = QString::fromLatin1(name);
            presets << p;
        }
    }
    QList<RewritePreset> fetchAllPresets() const override { return presets; }
    void setEnhancementEnabled(bool on) override {
        enabled = on;
        if (on && !preset) preset = presets.first().id;
    }
};

void dropOn(QWidget* page, QMimeData* data) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &drop);
    QCoreApplication::processEvents();
}
QMimeData* urls(const QList<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}
}  // namespace

class PageTest : public FileTranscriptionTest {
protected:
    template <class W>
    W* child(const char* name) {
        return page->findChild<W*>(QString::fromLatin1(name));
    }
    bool shows(const char* name) { return child<QWidget>(name) && child<QWidget>(name)->isVisibleTo(page.get()); }
    std::unique_ptr<AudioTranscribeView> page;
};

TEST_F(PageTest, FileToResultWithAIOptions) {
    PresetEnhancement enhancement;
    make(&enhancement, /*cloud=*/true);
    FakeCloud::answer = QStringLiteral("Notes from the call.");
    page = std::make_unique<AudioTranscribeView>(*state, manager);
    page->resize(700, 600);
    page->show();
    EXPECT_TRUE(shows("dropZone"));
    EXPECT_FALSE(shows("selectedFileLabel"));
    EXPECT_TRUE(shows("supportedFormatsLabel"));

    // Only existing, supported files are taken; the first item of a drop decides.
    const QString speech = speechFile(QStringLiteral("call.ogg"));
    const QString notes = homeFile(QStringLiteral("notes.txt"));
    QFile(notes).open(QIODevice::WriteOnly);
    auto notify = [](const QString& path) {
        NotificationCenter::defaultCenter().post(Notifications::openFileForTranscription, {},
                                                 {{Notifications::Keys::url, QUrl::fromLocalFile(path)}});
    };
    notify(homeFile(QStringLiteral("gone.mp3")));
    notify(notes);
    std::unique_ptr<QMimeData> twoFiles(urls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(speech)}));
    dropOn(page.get(), twoFiles.get());
    EXPECT_FALSE(page->isAudioFileSelected());
    std::unique_ptr<QMimeData> asText(new QMimeData);
    asText->setText(QUrl::fromLocalFile(speech).toString());
    dropOn(page.get(), asText.get());
    ASSERT_TRUE(page->isAudioFileSelected());
    EXPECT_EQ(child<QLabel>("selectedFileLabel")->text(), QStringLiteral("Audio file selected: call.ogg"));
    EXPECT_FALSE(shows("dropZone"));
    // With a file selected every drop is refused.
    std::unique_ptr<QMimeData> another(urls({QUrl::fromLocalFile(notes)}));
    EXPECT_FALSE(page->handleDrop(another.get()));

    // The AI options write into the shared service.
    ASSERT_TRUE(shows("aiOptionsRow"));
    auto* toggle = child<QCheckBox>("aiProcessingToggle");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(shows("presetPicker"));
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, toggle->height() / 2));
    EXPECT_TRUE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, enhancement.presets[0].id) << "switching on chose the first preset";
    auto* picker = child<QComboBox>("presetPicker");
    ASSERT_TRUE(shows("presetPicker"));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Polish"));
    picker->setCurrentIndex(1);
    Q_EMIT picker->activated(1);
    EXPECT_EQ(enhancement.preset, enhancement.presets[1].id);
    saveScreenshot(page.get(), QStringLiteral("transcribe-audio-ai-options"));

    QStringList phaseTexts;
    QObject::connect(&manager, &AudioTranscriptionManager::processingPhaseChanged, [&] {
        if (shows("phaseLabel")) phaseTexts << child<QLabel>("phaseLabel")->text();
    });
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    EXPECT_FALSE(shows("selectedFileLabel"));
    ASSERT_TRUE(waitUntil([&] { return !manager.isProcessing(); }, 30000));
    EXPECT_EQ(phaseTexts,
              (QStringList{
                  QStringLiteral("Loading transcription model..."),
                  QStringLiteral("Processing audio file for transcription..."), QStringLiteral("Transcribing audio..."),
                  QStringLiteral("Enhancing transcription with AI..."), QStringLiteral("Transcription completed!")}));
    EXPECT_TRUE(shows("selectedFileLabel")) << "the same file can be started again";

    auto* result = page->findChild<TranscriptionResultView*>();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->findChild<QPlainTextEdit*>(QStringLiteral("resultText"))->toPlainText(),
              QStringLiteral("Notes from the call."));
    QTest::mouseClick(result->findChild<QPushButton*>(QStringLiteral("enhancedTab")), Qt::LeftButton);
    EXPECT_EQ(result->shownText(), QStringLiteral("Enhanced: Notes from the call."));
    EXPECT_TRUE(result->findChild<QLabel*>(QStringLiteral("durationLabel"))
                    ->text()
                    .startsWith(QStringLiteral("Duration: 0:0")));
    EXPECT_FALSE(result->findChild<QLabel*>(QStringLiteral("enhancementFailureLabel")));

    // AI Processing on, the provider without its key: the result says why it is plain.
    enhancement.configured = false;
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !manager.isProcessing(); }, 30000));
    result = page->findChild<TranscriptionResultView*>();
    ASSERT_NE(result, nullptr);
    auto* why = result->findChild<QLabel*>(QStringLiteral("enhancementFailureLabel"));
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->isVisible());
    EXPECT_TRUE(why->text().contains(QStringLiteral("is not connected"))) << why->text().toStdString();
    saveScreenshot(page.get(), QStringLiteral("transcribe-audio-ai-not-connected"));

    QTest::mouseClick(child<QPushButton>("chooseDifferentFileButton"), Qt::LeftButton);
    EXPECT_TRUE(shows("dropZone"));
    EXPECT_NE(page->findChild<TranscriptionResultView*>(), nullptr) << "the result stays";
}

TEST_F(PageTest, FailureShowsTheErrorAlertUntilOK) {
    state.reset();
    models = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources());
    state = std::make_unique<DictationController>(testDictationServices(*models),
                                                  store.get());  // no model, no enhancement service
    page = std::make_unique<AudioTranscribeView>(*state, manager);
    page->show();
    page->validateAndSetAudioFile(QUrl::fromLocalFile(speechFile(QStringLiteral("x.wav"))));
    ASSERT_TRUE(page->isAudioFileSelected());
    EXPECT_FALSE(shows("aiOptionsRow")) << "no enhancement service, no AI options";
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return child<QMessageBox>("errorAlert") && child<QMessageBox>("errorAlert")->isVisible(); }, 5000));
    auto* alert = child<QMessageBox>("errorAlert");
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(alert->text(), QStringLiteral("No transcription model selected"));
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(manager.errorMessage());
    EXPECT_TRUE(shows("selectedFileLabel"));
}

// A long run shows its time and a Cancel that stops it; a newly chosen file does not
// sit under the last file's result.
TEST_F(PageTest, RunShowsElapsedTimeAndCancelAndANewFileStartsClean) {
    Gate gate;
    FakeCloud::gate = &gate;
    make(nullptr, /*cloud=*/true);
    FakeCloud::answer = QStringLiteral("First file's words.");
    page = std::make_unique<AudioTranscribeView>(*state, manager);
    page->resize(700, 600);
    page->show();
    page->validateAndSetAudioFile(QUrl::fromLocalFile(speechFile(QStringLiteral("first.wav"))));
    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return gate.entered; }, 30000));
    EXPECT_TRUE(shows("cancelButton"));
    auto* bar = child<QWidget>("busyBar");
    auto* phase = child<QLabel>("phaseLabel");
    // Once the layout has taken the running state in, the bar sits right under its label.
    EXPECT_TRUE(waitUntil([&] { return bar->geometry().top() - phase->geometry().bottom() <= 16; }, 30000))
        << bar->geometry().top() - phase->geometry().bottom();
    // The clock counts the run's seconds, however late this test looks at it.
    auto* elapsed = child<QLabel>("elapsedLabel");
    const QRegularExpression clock(QStringLiteral("^Elapsed (\\d+):(\\d\\d)$"));
    auto secondsShown = [&] {
        const QRegularExpressionMatch m = clock.match(elapsed->text());
        return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return secondsShown() >= 1; }, 30000)) << elapsed->text().toStdString();
    const int first = secondsShown();
    ASSERT_TRUE(waitUntil([&] { return secondsShown() > first; }, 30000)) << elapsed->text().toStdString();
    saveScreenshot(page.get(), QStringLiteral("transcribe-audio-running"));
    QTest::mouseClick(child<QPushButton>("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(manager.isProcessing());
    EXPECT_TRUE(shows("selectedFileLabel"));
    QSignalSpy ended(&manager, &AudioTranscriptionManager::runFinished);
    gate.open = true;
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    EXPECT_FALSE(manager.currentTranscription()) << "a cancelled run leaves no result";
    EXPECT_FALSE(manager.isProcessing());

    QTest::mouseClick(child<QPushButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return manager.currentTranscription().has_value() && !manager.isProcessing(); }, 30000));
    EXPECT_NE(page->findChild<TranscriptionResultView*>(), nullptr);
    QTest::mouseClick(child<QPushButton>("chooseDifferentFileButton"), Qt::LeftButton);
    page->validateAndSetAudioFile(QUrl::fromLocalFile(speechFile(QStringLiteral("second.wav"))));
    EXPECT_EQ(page->findChild<TranscriptionResultView*>(), nullptr) << "the first file's result is gone";
    saveScreenshot(page.get(), QStringLiteral("transcribe-audio-new-file"));
}
