#include "app/application.h"

#include "ui/common/app_icon.h"
#include "app/opened_files.h"
#include "app/quillsong_app.h"
#include "app/unix_signals.h"
#include "audio/media_libraries.h"
#include "engines/model_file_verifier.h"
#include "engines/serial_executor.h"
#include "input/wayland_paster.h"
#include "model/credentials/keychain_service.h"
#include "platform/intents/recorder_intents.h"
#include "platform/log/log.h"
#include "platform/paths/private_files.h"
#include "platform/portal/global_shortcuts_portal.h"
#include "platform/portal/remote_desktop_keyboard.h"
#include "platform/wayland/seat_keymap.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cstdio>

// The resources live in a static library: they are registered before anything looks
// (outside any namespace, as the macro requires).
static void registerResources() { Q_INIT_RESOURCE(resources); }

namespace quillsong {
namespace {

void print(FILE* stream, const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stream);
    std::fflush(stream);
}

QStringList toUriList(const QList<QUrl>& urls) {
    QStringList uris;
    for (const QUrl& url : urls) uris.append(QString::fromUtf8(url.toEncoded()));
    return uris;
}

// Hands this start's request to the running instance (`recorderMethod`: the recorder
// action asked for on the command line, if any). Returns the exit code.
int forwardToRunningInstance(const QString& recorderMethod, const QList<QUrl>& files) {
    IntentCallResult result;
    if (!recorderMethod.isEmpty()) result = callRunningInstance(recorderMethod);
    else if (!files.isEmpty()) result = callRunningInstance(QStringLiteral("OpenFiles"), {toUriList(files)});
    else result = callRunningInstance(QStringLiteral("Activate"));
    if (!result.ok) {
        print(stderr, QStringLiteral("quillsong: the running instance did not answer: %1").arg(result.error));
        return 1;
    }
    if (!result.reply.isEmpty()) print(stdout, result.reply);
    return 0;
}

}  // namespace

int runApplication(int argc, char** argv) {
    // A model check child: loads one file and exits, without a display or a session.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    // A quit request in the first moments must end the application cleanly too.
    UnixSignalWatcher::installHandlers();
    registerResources();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsong"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLSONG_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("quellstone.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.quellstone.Quillsong"));
    // A quit request from outside ends the application cleanly from here on, also one
    // that comes while start-up still runs.
    UnixSignalWatcher signals;
    bool quitRequested = false;
    QObject::connect(&signals, &UnixSignalWatcher::quitRequested, &app, [&quitRequested] {
        quitRequested = true;
        QApplication::quit();
    });

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Dictation at the cursor of any application."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption toggleOption(QStringLiteral("toggle-recorder"),
                                          QStringLiteral("Toggle the recorder of the running Quillsong."));
    const QCommandLineOption dismissOption(QStringLiteral("dismiss-recorder"),
                                           QStringLiteral("Dismiss the recorder of the running Quillsong."));
    const QCommandLineOption pressOption(
        QStringLiteral("recorder-press"),
        QStringLiteral("Press the recorder key of the running Quillsong (for a compositor key binding)."));
    const QCommandLineOption releaseOption(
        QStringLiteral("recorder-release"),
        QStringLiteral("Release the recorder key of the running Quillsong: after a hold, the recording stops."));
    parser.addOption(toggleOption);
    parser.addOption(dismissOption);
    parser.addOption(pressOption);
    parser.addOption(releaseOption);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Audio or video files to transcribe."),
                                 QStringLiteral("[files...]"));
    parser.process(app);
    QString recorderMethod;
    if (parser.isSet(toggleOption)) recorderMethod = QStringLiteral("ToggleRecorder");
    else if (parser.isSet(dismissOption)) recorderMethod = QStringLiteral("DismissRecorder");
    else if (parser.isSet(pressOption)) recorderMethod = QStringLiteral("PressRecorder");
    else if (parser.isSet(releaseOption)) recorderMethod = QStringLiteral("ReleaseRecorder");
    const QList<QUrl> files = fileUrlsFromArguments(parser.positionalArguments(), QDir::currentPath());

    // One instance per session: a second start hands its request to the first.
    RecorderIntentService intents;
    const RecorderIntentService::Claim claim = intents.claim();
    if (claim == RecorderIntentService::Claim::secondary) return forwardToRunningInstance(recorderMethod, files);

    // Before the first file is written: the store, settings, recordings and logs are private.
    PrivateFiles::protectAtStart();
    LogSink::install();
    static const Log log("App");
    if (claim == RecorderIntentService::Claim::unavailable)
        log.notice(QStringLiteral("Running without D-Bus (%1): --toggle-recorder and a second start cannot reach "
                                  "this instance")
                       .arg(intents.claimError()));

    log.info(QStringLiteral("Quillsong %1 starting").arg(QStringLiteral(QUILLSONG_VERSION)));

    QuillsongApp quillsong(AppEnvironment::standard());
    QObject::connect(&intents, &RecorderIntentService::activateRequested, &quillsong, &QuillsongApp::activate);
    QObject::connect(&intents, &RecorderIntentService::openFilesRequested, &quillsong,
                     &QuillsongApp::handleOpenedFiles);
    // The windows come once the hotkeys are armed (0.1 s after the hotkey manager was
    // made), so nothing the user does not need for a dictation holds the arming back.
    quillsong.whenHotkeysArmed([&quillsong, files] {
        // The recorder's rate converter, opened ahead so the first recording need not.
        QThreadPool::globalInstance()->start([] { media::loadResampler(); });
        QApplication::setWindowIcon(quillsongIcon());
        quillsong.start();
        quillsong.handleOpenedFiles(files);
    });
    // On Wayland the desktop's global shortcuts service, where there is one, delivers
    // the recorder hotkeys (press and release).
    // What the desktop answers shapes the Permissions page.
    using Consent = SessionOutcomes::Consent;
    SessionOutcomesTracker& outcomes = SessionOutcomesTracker::shared();
    std::unique_ptr<GlobalShortcutsPortal> shortcutsPortal;
    if (WaylandSession::current().globalShortcutsPortal > 0) {
        shortcutsPortal = std::make_unique<GlobalShortcutsPortal>();
        GlobalShortcutsPortal* portal = shortcutsPortal.get();
        QObject::connect(portal, &GlobalShortcutsPortal::ready, &outcomes, [&outcomes, portal] {
            const int bound = portal->shortcutsWithKeys();
            outcomes.update([bound](SessionOutcomes& o) {
                o.shortcuts = Consent::granted;
                o.boundShortcuts = bound;
            });
        });
        QObject::connect(portal, &GlobalShortcutsPortal::failed, &outcomes,
                         [&outcomes] { outcomes.update([](SessionOutcomes& o) { o.shortcuts = Consent::refused; }); });
        outcomes.update([](SessionOutcomes& o) { o.shortcuts = Consent::asking; });
        shortcutsPortal->start();
    }
    // A recorder shortcut or command that arrives shows that keys reach us.
    const auto hotkeyArrived = [&outcomes] { outcomes.update([](SessionOutcomes& o) { o.hotkeyArrived = true; }); };
    QObject::connect(&intents, &RecorderIntentService::recorderCommandReceived, &outcomes, hotkeyArrived);
    if (shortcutsPortal)
        QObject::connect(shortcutsPortal.get(), &GlobalShortcutsPortal::activated, &outcomes, hotkeyArrived);
    // Where the compositor gives applications no virtual keyboard (GNOME, KDE Plasma),
    // the paste chord goes through the desktop's RemoteDesktop portal: one keyboard
    // session for the application's life, typing keys of the user's layout.
    std::unique_ptr<SeatKeymap> seatKeymap;
    std::unique_ptr<RemoteDesktopKeyboard> portalKeyboard;
    const WaylandCapabilities& session = WaylandSession::current();
    if (session.session && !session.canSendKeys() && session.remoteDesktopPortal > 0) {
        if (WaylandConnection* connection = WaylandSession::sharedConnection())
            seatKeymap = std::make_unique<SeatKeymap>(*connection);
        portalKeyboard = std::make_unique<RemoteDesktopKeyboard>(seatKeymap.get());
        const QString account = QStringLiteral("RemoteDesktopRestoreToken");
        portalKeyboard->setTokenStore(
            {[account] {
                 return QString::fromUtf8(KeychainService::shared().getData(account, false).value_or(QByteArray()));
             },
             [account](const QString& token) { KeychainService::shared().saveString(token, account, false); }});
        RemoteDesktopKeyboard* keyboard = portalKeyboard.get();
        const auto consent = [&outcomes](Consent c) {
            return [&outcomes, c] { outcomes.update([c](SessionOutcomes& o) { o.keyboard = c; }); };
        };
        QObject::connect(keyboard, &RemoteDesktopKeyboard::ready, &outcomes, consent(Consent::granted));
        QObject::connect(keyboard, &RemoteDesktopKeyboard::failed, &outcomes, consent(Consent::refused));
        QObject::connect(keyboard, &RemoteDesktopKeyboard::closed, &outcomes, consent(Consent::refused));
        outcomes.update([](SessionOutcomes& o) { o.keyboard = Consent::asking; });
        portalKeyboard->start();
        WaylandPaster::setSessionKeys(keyboard);
    }
    // This start's own recorder request, once the event loop runs (a release without a
    // press before it does nothing).
    if (!recorderMethod.isEmpty())
        QTimer::singleShot(0, &intents, [&intents, recorderMethod] {
            QMetaObject::invokeMethod(&intents, recorderMethod.toLatin1().constData());
        });

    // Nothing native may compute on while the objects around it are destroyed: a run
    // still going is aborted and every engine thread has ended before main returns.
    const int code = quitRequested ? 0 : app.exec();
    WaylandPaster::setSessionKeys(nullptr);
    SerialExecutor::stopAll();
    return code;
}

}  // namespace quillsong
