// The model download step against a loopback HTTP peer: a good download makes the
// model current, while a 404, a short body and a cancel each bring the step back to
// "Download Model" with a line saying what happened, and leave no file behind.
#include "onboarding_fixture.h"

#include "platform/paths/app_paths.h"
#include "support/layout_checks.h"
#include "support/loopback_http.h"
#include "support/waits.h"
#include "ui/onboarding/onboarding_model_download_view.h"
#include "ui/onboarding/onboarding_tutorial_view.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace quillsong;
using namespace quillsong::test;

namespace {

class OnboardingDownload : public OnboardingTest {
protected:
    void SetUp() override {
        OnboardingTest::SetUp();
        if (HasFatalFailure()) return;
        QFile model(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"));
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        body = model.readAll().toStdString();
        defaults.set(QStringLiteral("WhisperModelBaseURL"), server.baseUrl() + QStringLiteral("/models/"));
    }
    void TearDown() override {
        view.reset();
        defaults.set(QStringLiteral("WhisperModelBaseURL"), QVariant());
        OnboardingTest::TearDown();
    }
    // Serves the test model under the recommended model's name: whole, in slow slices,
    // cut short, or not at all.
    enum class Serve { whole, slowly, shortBody, missing };
    void serve(Serve how) {
        const std::string content = body;
        server.handle("GET", "/models/ggml-large-v3-turbo\\.bin",
                      [how, content](const HttpRequestRecord&, httplib::Response& res) {
                          switch (how) {
                          case Serve::whole: res.set_content(content, "application/octet-stream"); break;
                          case Serve::missing:
                              res.status = 404;
                              res.set_content("not here", "text/plain");
                              break;
                          case Serve::shortBody:
                              res.set_content_provider(content.size(), "application/octet-stream",
                                                       [content](size_t, size_t, httplib::DataSink& sink) {
                                                           sink.write(content.data(), 4096);
                                                           return false;  // the connection closes early
                                                       });
                              break;
                          case Serve::slowly:
                              res.set_content_provider(content.size(), "application/octet-stream",
                                                       [content](size_t offset, size_t, httplib::DataSink& sink) {
                                                           std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                                           const size_t slice = std::min<size_t>(
                                                               content.size() / 200, content.size() - offset);
                                                           return sink.write(content.data() + offset, slice);
                                                       });
                              break;
                          }
                      });
    }
    QString modelFile() const {
        return QDir(AppPaths::whisperModelsDir()).filePath(QStringLiteral("ggml-large-v3-turbo.bin"));
    }

    std::string body;
    LoopbackHttpServer server;
    std::unique_ptr<OnboardingModelDownloadView> view;
};

double relativeLuminance(QColor c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast of a button's caption in a screenshot: its brightest pixel against the
// median of its area (what lies behind the caption).
double captionContrast(const QImage& shot, QRect area) {
    std::vector<double> levels;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) levels.push_back(relativeLuminance(shot.pixelColor(x, y)));
    if (levels.empty()) return 0;
    std::sort(levels.begin(), levels.end());
    return (levels.back() + 0.05) / (levels[levels.size() / 2] + 0.05);
}

}  // namespace

TEST_F(OnboardingDownload, ShowsTheModelAndItsSizeBeforeAnything) {
    view = std::make_unique<OnboardingModelDownloadView>(services());
    show(view);
    EXPECT_EQ(view->turboModel().name, QStringLiteral("ggml-large-v3-turbo"));
    EXPECT_EQ(view->findChild<QLabel*>("modelName")->text(), QStringLiteral("Whisper Large Turbo"));
    EXPECT_EQ(view->findChild<QLabel*>("modelFacts")->text(), QStringLiteral("1.5 GB • All Languages"));
    EXPECT_EQ(view->findChild<QLabel*>("ramValue")->text(), QStringLiteral("1.8 GB"));
    EXPECT_EQ(OnboardingModelDownloadView::litDots(0.75), 4);
    EXPECT_EQ(OnboardingModelDownloadView::litDots(0.97), 5);
    EXPECT_EQ(OnboardingModelDownloadView::litDots(0.0), 1);
    EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Download Model"));
    EXPECT_TRUE(view->skipButton()->isVisible());
    auto* skipNote = view->findChild<QLabel*>(QStringLiteral("skipModelNote"));
    ASSERT_TRUE(skipNote);
    EXPECT_TRUE(skipNote->isVisible());
    EXPECT_TRUE(skipNote->text().contains(QStringLiteral("skips the practice dictation")));
    EXPECT_TRUE(showsEveryTextWhole(view.get()));
    EXPECT_FALSE(view->progressBlock()->isVisible());
    EXPECT_EQ(server.requestCount(), 0u) << "nothing is fetched before the user asks";
    saveScreenshot(view.get(), QStringLiteral("onboarding-3-download-ready"));
    QTest::mouseClick(view->skipButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
}

TEST_F(OnboardingDownload, OutcomesOfTheDownload) {
    struct Row {
        const char* name;
        Serve serve;
        bool cancel;
        bool modelSet;
        const char* error;  // part of the error line
    };
    for (const Row& row : {Row{"404", Serve::missing, false, false, "404"},
                           Row{"short body", Serve::shortBody, false, false, "download failed"},
                           Row{"cancel", Serve::slowly, true, false, "Download cancelled."},
                           Row{"success", Serve::whole, false, true, ""}}) {
        SCOPED_TRACE(row.name);
        serve(row.serve);
        view = std::make_unique<OnboardingModelDownloadView>(services());
        show(view);
        QSignalSpy finished(view.get(), &OnboardingModelDownloadView::downloadFinished);
        QTest::mouseClick(view->mainButton(), Qt::LeftButton);
        EXPECT_TRUE(view->isDownloading());
        EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Downloading..."));
        EXPECT_FALSE(view->mainButton()->isEnabled());
        EXPECT_TRUE(view->progressBlock()->isVisible());
        EXPECT_TRUE(view->skipButton()->isVisible());
        if (row.cancel) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->progressBar()->value() > 0; }, kEventWaitMs));
            const QImage shot = saveScreenshot(view.get(), QStringLiteral("onboarding-3-download-running"));
            // The way out of a long download is as readable as any text on the step.
            auto* cancel = view->cancelButton();
            ASSERT_TRUE(cancel->isVisible());
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancel Download"));
            EXPECT_GE(captionContrast(shot, QRect(cancel->mapTo(view.get(), QPoint()), cancel->size())), 4.5);
            QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(finished.size() == 1 || finished.wait(kEventWaitMs)) << "the download never ended";
        EXPECT_FALSE(view->isDownloading());
        EXPECT_EQ(view->isModelSet(), row.modelSet);
        EXPECT_EQ(QFile::exists(modelFile()), row.modelSet);
        const auto& current = models->currentTranscriptionModel();
        EXPECT_EQ(current && current->name() == QStringLiteral("ggml-large-v3-turbo"), row.modelSet);
        if (row.modelSet) {
            EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Continue"));
            EXPECT_FALSE(view->skipButton()->isVisible());
            EXPECT_TRUE(view->errorText().isEmpty());
            saveScreenshot(view.get(), QStringLiteral("onboarding-3-download-done"));
            QTest::mouseClick(view->mainButton(), Qt::LeftButton);
            EXPECT_NE(qobject_cast<OnboardingTutorialView*>(view->presented()), nullptr);
        } else {
            EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Download Model"));
            EXPECT_TRUE(view->mainButton()->isEnabled());
            EXPECT_TRUE(view->skipButton()->isVisible());
            EXPECT_TRUE(view->errorText().contains(QString::fromLatin1(row.error), Qt::CaseInsensitive))
                << view->errorText().toStdString();
            EXPECT_TRUE(models->downloadProgress().isEmpty());
            saveScreenshot(
                view.get(),
                QStringLiteral("onboarding-3-download-%1").arg(QString::fromLatin1(row.name).replace(u' ', u'-')));
        }
        view.reset();
    }
}

TEST_F(OnboardingDownload, AFileAlreadyThereIsOnlyMadeCurrent) {
    QDir().mkpath(AppPaths::whisperModelsDir());
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"), modelFile()));
    models->loadAvailableModels();
    view = std::make_unique<OnboardingModelDownloadView>(services());
    show(view);
    EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Set as Default"));
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    EXPECT_TRUE(view->isModelSet());
    EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Continue"));
    EXPECT_EQ(server.requestCount(), 0u);
    // Coming back to the step with the model current starts at "Continue".
    view = std::make_unique<OnboardingModelDownloadView>(services());
    show(view);
    EXPECT_EQ(view->modelButtonTitle(), QStringLiteral("Continue"));
    EXPECT_FALSE(view->skipButton()->isVisible());
}

// Skipping during the download ends onboarding at once; the download goes on without
// the step and still makes the model current when its file is in place.
TEST_F(OnboardingDownload, ASkipDuringTheDownloadStillEndsWithTheModelCurrent) {
    serve(Serve::slowly);
    view = std::make_unique<OnboardingModelDownloadView>(services());
    show(view);
    QTest::mouseClick(view->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(view->isDownloading());
    QTest::mouseClick(view->skipButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1);
    view.reset();  // the window drops the flow
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& current = models->currentTranscriptionModel();
            return current && current->name() == QStringLiteral("ggml-large-v3-turbo");
        },
        kEventWaitMs));
    EXPECT_TRUE(QFile::exists(modelFile()));
    EXPECT_TRUE(models->downloadProgress().isEmpty());
}
