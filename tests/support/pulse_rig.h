#pragma once
// What the audio tests need of the PulseAudio rig: the server (PULSE_SERVER),
// pactl against it, and its microphones (tests/support/rigs.h).
#include "audio/audio_device_manager.h"
#include "audio/media_controller.h"
#include "platform/pulse/pulse_devices.h"
#include "support/rigs.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace quillsong::test {

#define REQUIRE_PULSE_RIG() ASSERT_TRUE(requireRig(Rig::Pulse))

inline QString pactl(const QStringList& args, bool* ok = nullptr) {
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    if (ok) *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Lets `ms` pass with the event loop running (to show that something does not happen).
inline void spin(int ms) {
    waitUntil([] { return false; }, ms);
}

// A module loaded for one test and unloaded with it.
class LoadedModule {
public:
    explicit LoadedModule(const QStringList& args) {
        bool ok = false;
        m_index = pactl(QStringList{QStringLiteral("load-module")} + args, &ok);
        if (!ok) m_index.clear();
    }
    ~LoadedModule() { unload(); }
    bool isLoaded() const { return !m_index.isEmpty(); }
    void unload() {
        if (!m_index.isEmpty()) pactl({QStringLiteral("unload-module"), m_index});
        m_index.clear();
    }

private:
    QString m_index;
};

// A PulseAudio server of one test's own, for what every test sharing the rig's server
// would notice (another default source, the server going away). Started as the rig's
// is, with `modules` for its devices, on a socket in a folder of its own; start() and
// stop() return once the server has said it is up, or has ended.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(QStringList modules) : m_modules(std::move(modules)) {}
    ~PrivatePulseServer() { stop(); }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // For PULSE_SERVER.
    QByteArray address() const { return "unix:" + QFile::encodeName(m_dir.filePath(QStringLiteral("native"))); }

    bool start() {
        stop();
        QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path());
        m_server.setProcessEnvironment(env);
        m_log.clear();
        QStringList args{QStringLiteral("-n"), QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                             m_dir.filePath(QStringLiteral("native"))};
        for (const QString& m : m_modules) args << QStringLiteral("-L") << m;
        args << QStringList{QStringLiteral("--daemonize=no"),
                            QStringLiteral("--exit-idle-time=-1"),
                            QStringLiteral("--system=false"),
                            QStringLiteral("--use-pid-file=false"),
                            QStringLiteral("--realtime=false"),
                            QStringLiteral("--high-priority=false"),
                            QStringLiteral("--log-target=stderr"),
                            QStringLiteral("--log-level=info"),
                            QStringLiteral("--disallow-module-loading=false")};
        m_server.start(QStringLiteral("pulseaudio"), args);
        if (!m_server.waitForStarted(30000)) return false;
        return waitUntil(
                   [&] {
                       m_log += m_server.readAllStandardError();
                       return m_log.contains("Daemon startup complete.") || m_server.state() == QProcess::NotRunning;
                   },
                   60000) &&
               m_server.state() == QProcess::Running;
    }
    void stop() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(30000)) m_server.kill();
        m_server.waitForFinished(30000);
    }
    // What the server logged so far, for a failure's message.
    std::string log() { return (m_log + m_server.readAllStandardError()).toStdString(); }

private:
    QStringList m_modules;
    QTemporaryDir m_dir;
    QProcess m_server;
    QByteArray m_log;
};

// The rig's sine microphone (a module-sine-source).
inline std::optional<pulse::SourceInfo> sineMicrophone() {
    const auto sources = pulse::PulseDevices::listSources();
    if (!sources) return std::nullopt;
    for (const auto& s : *sources)
        if (s.name == sineSourceName()) return s;
    return std::nullopt;
}

// Puts the device manager in custom mode on the given microphone. Output mute is
// off unless asked for: tests running side by side share the rig's speakers, and
// the mute tests take them for themselves (holdRigLock("speakers")).
inline void useMicrophone(audio::AudioDeviceID id, bool muteOutput = false) {
    testAudio().media().setSystemMuteEnabled(muteOutput);
    auto& devices = testAudio().devices();
    ASSERT_TRUE(waitUntil([&] { return devices.isDeviceAvailable(id); }, kEventWaitMs));
    devices.selectInputMode(audio::AudioInputMode::custom);
    devices.selectDevice(id);
    ASSERT_TRUE(waitUntil([&] { return devices.selectedDeviceID() == id; }, kEventWaitMs));
}

inline bool sinkMuted(const QString& sink) {
    return pactl({QStringLiteral("get-sink-mute"), sink}).endsWith(QLatin1String("yes"));
}

}  // namespace quillsong::test
