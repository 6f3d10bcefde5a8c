#include "audio/media_controller.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/pulse/pulse_devices.h"

#include <QPointer>

#include <cmath>

namespace quillsong::audio {
namespace {}  // namespace

MediaController::MediaController(UserDefaults& defaults) : m_defaults(defaults) {
    auto& d = m_defaults;
    const QVariant enabled = d.object(settings::isSystemMuteEnabled);
    m_isSystemMuteEnabled = enabled.isValid() ? d.boolValue(settings::isSystemMuteEnabled) : true;
    m_audioResumptionDelay = d.doubleValue(settings::audioResumptionDelay);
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
    const bool ok = pulse::PulseDevices::setSinkMuted(*sink, true);
    m_didMuteAudio = ok;
    m_mutedSink = ok ? sink : std::nullopt;
    co_return ok;
}

QCoro::Task<void> MediaController::restoreSystemAudio() {
    if (!m_isSystemMuteEnabled) co_return;
    const double delay = m_audioResumptionDelay;
    const bool shouldUnmute = m_didMuteAudio && !m_wasAudioMutedBeforeRecording;
    const qint64 generation = m_muteGeneration;
    CancellationToken token;
    m_unmuteToken = token;
    QPointer<MediaController> self(this);
    if (delay > 0 && std::isfinite(delay)) co_await sleepFor(int(delay * 1000.0), token);
    if (!self) co_return;
    if (!token.isCancelled() && m_muteGeneration == generation) {
        if (shouldUnmute && m_mutedSink) pulse::PulseDevices::setSinkMuted(*m_mutedSink, false);
        m_didMuteAudio = false;
        m_mutedSink.reset();
    }
}

}  // namespace quillsong::audio
