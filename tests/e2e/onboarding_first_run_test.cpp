// A first start on a fresh profile, walked as a user walks it: the welcome screen, the
// four permission steps on the rigs' microphone, accessibility bus and keyboard, the
// recommended model downloaded from a loopback peer, and a practice dictation from the
// pipe microphone pasted into the tutorial's own text field through the normal
// insertion path; then the main window.
#include "app/quillsong_app.h"
#include "audio/audio_device_manager.h"
#include "audio/audio_services.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "engines/vad_model_manager.h"
#include "input/input_test_support.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/model_provider_key_check.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/store/data_store.h"
#include "platform/atspi/accessibility_status.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "platform/pulse/pulse_devices.h"
#include "platform/x11/x11_input_monitor.h"
#include "support/loopback_http.h"
#include "support/screenshots.h"
#include "support/waits.h"
#include "ui/main/main_window.h"
#include "ui/onboarding/onboarding_model_download_view.h"
#include "ui/onboarding/onboarding_permissions_view.h"
#include "ui/onboarding/onboarding_tutorial_view.h"
#include "ui/onboarding/onboarding_view.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace quillsong;
using namespace quillsong::test;

namespace {

struct Toasts : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles.append(title); }
};

}  // namespace

TEST(OnboardingFirstRun, EndsWithADictationIntoThePracticeField) {
    REQUIRE_X11_RIG();
    ASSERT_TRUE(requireRig(Rig::Pulse | Rig::AtSpi | Rig::SecretService));
    holdRigLock(QStringLiteral("accessibility-status"));
    const bool accessibilityBefore = AccessibilityStatus::queryEnabled();
    X11Input input;
    ASSERT_TRUE(input.isValid()) << "no Xvfb keyboard";
    const unsigned ralt = input.keycode("RALT");
    ASSERT_NE(ralt, 0u);
    Toasts toasts;

    // The model the flow recommends, served from 127.0.0.1; the voice detector's model is
    // installed as a package installs it.
    QFile modelFile(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"));
    ASSERT_TRUE(modelFile.open(QIODevice::ReadOnly));
    const std::string modelBytes = modelFile.readAll().toStdString();
    LoopbackHttpServer server;
    server.handle("GET", "/models/ggml-large-v3-turbo\\.bin",
                  [modelBytes](const HttpRequestRecord&, httplib::Response& res) {
                      res.set_content(modelBytes, "application/octet-stream");
                  });
    QDir().mkpath(AppPaths::whisperModelsDir());
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                            QDir(AppPaths::whisperModelsDir()).filePath(VADModelManager::modelFileName())));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("WhisperModelBaseURL"), server.baseUrl() + QStringLiteral("/models/"));
    defaults.set(QStringLiteral("isSoundFeedbackEnabled"), false);

    KeychainService keychain(QStringLiteral("com.quellstone.Quillsong.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces));
    ShellEnvironmentReader shell;
    APIKeyManager keys(keychain, defaults, shell);
    AppEnvironment env;
    env.defaults = &defaults;
    env.storeFolder = AppPaths::applicationSupport();
    env.openStore = [](const QString& path, QString* error) { return DataStore::open(path, error); };
    env.hotkeys.monitor = &X11InputMonitor::shared();
    env.toasts = &toasts;
    env.alert = [](AlertStyle, const QString& title, const QString&, const QString&) {
        ADD_FAILURE() << "alert: " << title.toStdString();
    };
    env.quit = [] {};
    env.openUrl = [](const QUrl&) {};
    env.findHostedModel = [&keys] { return defaultVerificationModel(keys); };
    auto app = std::make_unique<QuillsongApp>(env);
    app->start();
    MainWindow* window = app->mainWindow();
    window->resize(1000, 800);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30000));

    // Welcome.
    auto* welcome = qobject_cast<OnboardingView*>(window->onboardingView());
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->showsSecondaryElements(); }, kEventWaitMs));
    QTest::keyClick(welcome->getStartedButton(), Qt::Key_Return);  // the keyboard goes on as well
    ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->permissionsView() != nullptr; }, kEventWaitMs));
    OnboardingPermissionsView* steps = welcome->permissionsView();

    // Microphone: the rig's sound server answers with audio.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !steps->isCheckingMicrophone(); }, kEventWaitMs));
    ASSERT_TRUE(steps->isCurrentDone()) << steps->statusLine()->text().toStdString();
    QTest::mouseClick(steps->mainButton(), Qt::LeftButton);
    // Device: the pipe microphone, picked from the menu.
    ASSERT_EQ(steps->currentPermissionIndex(), 1);
    const auto pipe = pulse::PulseDevices::idForName(pipeSourceName());
    QComboBox* devices = steps->deviceMenu();
    const int item = devices->findData(pipe);
    ASSERT_GE(item, 0) << "the pipe microphone is not listed";
    devices->setCurrentIndex(item);
    Q_EMIT devices->activated(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->audio().devices().selectedDeviceID() == pipe; }, kEventWaitMs));
    QTest::mouseClick(steps->mainButton(), Qt::LeftButton);
    // Accessibility: turned on through the bus, seen by the watcher.
    ASSERT_EQ(steps->currentPermissionIndex(), 2);
    if (!steps->isCurrentDone()) QTest::mouseClick(steps->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps->isCurrentDone(); }, kEventWaitMs));
    QTest::mouseClick(steps->mainButton(), Qt::LeftButton);
    // Shortcut: Right Alt.
    ASSERT_EQ(steps->currentPermissionIndex(), 3);
    QComboBox* hotkeys = steps->hotkeyMenu();
    const int alt = hotkeys->findData(int(HotkeyManager::HotkeyOption::rightOption));
    hotkeys->setCurrentIndex(alt);
    Q_EMIT hotkeys->activated(alt);
    QSignalSpy handedOver(steps, &OnboardingPermissionsView::handedOver);
    QTest::mouseClick(steps->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(handedOver.size() == 1 || handedOver.wait(kEventWaitMs));
    ASSERT_FALSE(handedOver.at(0).at(0).toBool()) << "no key is stored: the model download follows";

    // The model, from the loopback peer.
    auto* download = qobject_cast<OnboardingModelDownloadView*>(steps->presented());
    ASSERT_NE(download, nullptr);
    QSignalSpy finished(download, &OnboardingModelDownloadView::downloadFinished);
    QTest::mouseClick(download->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.size() == 1 || finished.wait(kEventWaitMs));
    ASSERT_TRUE(download->isModelSet()) << download->errorText().toStdString();
    QTest::mouseClick(download->mainButton(), Qt::LeftButton);
    auto* tutorial = qobject_cast<OnboardingTutorialView*>(download->presented());
    ASSERT_NE(tutorial, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tutorial->practiceArea()->hasFocus(); }, kEventWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 30000));
    EXPECT_EQ(tutorial->shortcutChip()->text(), QStringLiteral("Right Alt"));

    // The practice dictation: a tap starts it, speech, a tap stops it; the text is pasted
    // into the focused practice field.
    DictationController& controller = app->dictationController();
    QString error;
    QByteArray pcm = speechPcm(QStringLiteral("the quick brown fox"), &error);
    ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
    pcm.prepend(QByteArray(1500 * 32, '\0'));  // the pipe microphone's start delay
    // Down and up sent together: a tap, however long the app takes to read them.
    auto tap = [&] {
        input.key(ralt, true);
        input.key(ralt, false);
    };
    tap();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller.recordingState() == RecordingState::recording && !controller.isStarting(); },
        kEventWaitMs))
        << "not recording; toasts: " << toasts.titles.join(QStringLiteral(" | ")).toStdString();
    auto feed = feedPipeMicrophonePcm(pcm);
    spin(int(pcm.size() / 32) + 100);
    EXPECT_TRUE(feed->wait(kEventWaitMs));
    tap();
    const bool pasted = QTest::qWaitFor(
        [&] { return tutorial->transcribedText().contains(QStringLiteral("brown fox"), Qt::CaseInsensitive); }, 600000);
    EXPECT_TRUE(pasted) << "practice field: " << tutorial->transcribedText().toStdString()
                        << "; toasts: " << toasts.titles.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(tutorial->completeButton()->isEnabled());
    saveScreenshot(window, QStringLiteral("onboarding-4-tutorial-dictated"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.recordingState() == RecordingState::idle; }, kEventWaitMs));

    QTest::mouseClick(tutorial->completeButton(), Qt::LeftButton);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_TRUE(window->showsMainContent());
    saveScreenshot(window, QStringLiteral("onboarding-6-main-window"));

    app.reset();
    if (!accessibilityBefore) {
        QDBusMessage set =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
        set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(false));
        QDBusConnection::sessionBus().call(set);
    }
}
