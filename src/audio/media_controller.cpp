#include "audio/media_controller.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/paths/app_paths.h"
#include "platform/pulse/pulse_devices.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdlib>

namespace quillsong::audio {
namespace {

const Log& mediaControllerLog() {
    static const Log log("MediaController");
    return log;
}

// The controller that may owe an unmute, for an exit() that skips the destructors.
MediaController* g_liveController = nullptr;

void giveBackAtExit() {
    if (g_liveController) g_liveController->giveBackOutput();
}

}  // namespace

QString MediaController::mutedOutputStateFile() {
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("MutedOutput"));
}

QCoro::Task<void> MediaController::rememberMutedSink(QString sink) {
    QFuture<QString> writing = QtConcurrent::run([path = mutedOutputStateFile(), sink] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(sink.toUtf8() + '\n') < 0 || !file.commit())
            return file.errorString();
        return QString();
    });
    const QString failure = co_await writing;
    if (!failure.isNull())
        mediaControllerLog().error(
            QStringLiteral("Could not note the output muted for the recording: %1").arg(failure));
}

void MediaController::forgetMutedSink() { QFile::remove(mutedOutputStateFile()); }

std::optional<QString> MediaController::restoreOutputLeftMuted() {
    QFile file(mutedOutputStateFile());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString sink = QString::fromUtf8(file.read(4096)).trimmed();
    file.close();
    forgetMutedSink();
    if (sink.isEmpty() || !pulse::PulseDevices::sinkMuted(sink).value_or(false)) return std::nullopt;
    if (!pulse::PulseDevices::setSinkMuted(sink, false)) {
        mediaControllerLog().error(QStringLiteral("Could not unmute the output an earlier run left muted"));
        return std::nullopt;
    }
    mediaControllerLog().notice(QStringLiteral("Unmuted the output an earlier run left muted while recording"));
    return sink;
}

MediaController::MediaController(UserDefaults& defaults) : m_defaults(defaults) {
    auto& d = m_defaults;
    const QVariant enabled = d.object(settings::isSystemMuteEnabled);
    m_isSystemMuteEnabled = enabled.isValid() ? d.boolValue(settings::isSystemMuteEnabled) : true;
    m_audioResumptionDelay = d.doubleValue(settings::audioResumptionDelay);
    g_liveController = this;
}

MediaController::~MediaController() {
    giveBackOutput();
    if (g_liveController == this) g_liveController = nullptr;
}

void MediaController::giveBackOutput() {
    if (m_unmuteToken) m_unmuteToken->cancel();
    m_unmuteToken.reset();
    // A mute still being noted must not happen after this.
    ++m_muteGeneration;
    ++m_restoreGeneration;
    if (!m_didMuteAudio || !m_mutedSink) return;
    const QString sink = *m_mutedSink;
    m_didMuteAudio = false;
    m_mutedSink.reset();
    if (m_wasAudioMutedBeforeRecording) return;
    if (pulse::PulseDevices::setSinkMuted(sink, false)) {
        forgetMutedSink();
        mediaControllerLog().info(QStringLiteral("Gave the output muted for the recording back on the way out"));
    } else {
        // The note stays: the next start tries again.
        mediaControllerLog().error(QStringLiteral("Could not unmute the output muted for the recording"));
    }
}

void MediaController::setSystemMuteEnabled(bool enabled) {
    m_isSystemMuteEnabled = enabled;
    m_defaults.set(settings::isSystemMuteEnabled, enabled);
    Q_EMIT settingsChanged();
}

void MediaController::setAudioResumptionDelay(double seconds) {
    m_audioResumptionDelay = seconds;
    m_defaults.set(settings::audioResumptionDelay, seconds);
    Q_EMIT settingsChanged();
}

bool MediaController::isSystemAudioMuted() const {
    const auto sink = pulse::PulseDevices::defaultSinkName();
    return sink && pulse::PulseDevices::sinkMuted(*sink).value_or(false);
}

bool MediaController::setSystemMuted(bool muted) {
    const auto sink = pulse::PulseDevices::defaultSinkName();
    return sink && pulse::PulseDevices::setSinkMuted(*sink, muted);
}

QCoro::Task<bool> MediaController::muteSystemAudio() {
    if (!m_isSystemMuteEnabled) co_return false;
    if (m_unmuteToken) m_unmuteToken->cancel();
    m_unmuteToken.reset();
    ++m_muteGeneration;
    const auto sink = pulse::PulseDevices::defaultSinkName();
    if (m_didMuteAudio && m_mutedSink && m_mutedSink != sink) {
        // The default output changed while the unmute of the old one was pending:
        // give the old sink back now; the new default is handled below.
        pulse::PulseDevices::setSinkMuted(*m_mutedSink, false);
        forgetMutedSink();
        m_didMuteAudio = false;
        m_mutedSink.reset();
    }
    const std::optional<bool> muted = sink ? pulse::PulseDevices::sinkMuted(*sink) : std::nullopt;
    if (muted.value_or(false)) {
        // Still muted by us from the previous recording, or muted by the user.
        m_wasAudioMutedBeforeRecording = !m_didMuteAudio;
        co_return true;
    }
    m_wasAudioMutedBeforeRecording = false;
    if (!muted) co_return false;  // no output to mute
    // The note is on disk before the mute, so a run killed while muted is undone at the
    // next start.
    const qint64 generation = m_muteGeneration;
    const qint64 restores = m_restoreGeneration;
    QPointer<MediaController> self(this);
    auto noting = rememberMutedSink(*sink);
    co_await std::move(noting);
    if (!self || m_muteGeneration != generation) co_return false;  // a newer recording mutes
    if (m_restoreGeneration != restores) {
        // The recording ended while the note was written: nothing to mute for it.
        forgetMutedSink();
        co_return false;
    }
    // After the sound server's connection exists, so this runs before it goes at exit.
    [[maybe_unused]] static const bool atExitHook = std::atexit(giveBackAtExit) == 0;
    const bool ok = pulse::PulseDevices::setSinkMuted(*sink, true);
    if (!ok) forgetMutedSink();
    m_didMuteAudio = ok;
    m_mutedSink = ok ? sink : std::nullopt;
    co_return ok;
}

QCoro::Task<void> MediaController::restoreSystemAudio() {
    // Switched off while muted: the sound still comes back.
    ++m_restoreGeneration;
    if (!m_isSystemMuteEnabled && !m_didMuteAudio) co_return;
    const double delay = m_audioResumptionDelay;
    const bool shouldUnmute = m_didMuteAudio && !m_wasAudioMutedBeforeRecording;
    const qint64 generation = m_muteGeneration;
    CancellationToken token;
    m_unmuteToken = token;
    QPointer<MediaController> self(this);
    if (delay > 0 && std::isfinite(delay)) co_await sleepFor(int(delay * 1000.0), token);
    if (!self) co_return;
    if (!token.isCancelled() && m_muteGeneration == generation) {
        if (shouldUnmute && m_mutedSink && pulse::PulseDevices::setSinkMuted(*m_mutedSink, false)) forgetMutedSink();
        m_didMuteAudio = false;
        m_mutedSink.reset();
    }
}

}  // namespace quillsong::audio
