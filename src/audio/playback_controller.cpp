#include "audio/playback_controller.h"

#include "audio/media_controller.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <QPointer>

#include <cmath>

namespace quillsong::audio {
namespace {
const QString kPlaying = QStringLiteral("Playing");
const QString kPaused = QStringLiteral("Paused");
}  // namespace

PlaybackController::PlaybackController(UserDefaults& defaults, MediaController& media)
    : m_defaults(defaults), m_media(media) {
    m_isPauseMediaEnabled = m_defaults.boolValue(settings::isPauseMediaEnabled);
}

void PlaybackController::setPauseMediaEnabled(bool enabled) {
    m_isPauseMediaEnabled = enabled;
    m_defaults.set(settings::isPauseMediaEnabled, enabled);
    if (!enabled) m_pausedPlayers.clear();
    Q_EMIT settingsChanged();
}

QCoro::Task<void> PlaybackController::pauseMedia() {
    if (m_resumeToken) m_resumeToken->cancel();
    m_resumeToken.reset();
    m_pausedPlayers.clear();
    if (!m_isPauseMediaEnabled) co_return;
    QPointer<PlaybackController> self(this);
    QList<mpris::PlayerRef> playing;
    for (const auto& player : co_await mpris::MprisClient::players())
        if (co_await mpris::MprisClient::playbackStatus(player.busName) == kPlaying) playing.append(player);
    if (!self || playing.isEmpty() || !m_isPauseMediaEnabled) co_return;
    m_pausedPlayers = playing;
    co_await sleepFor(50);
    for (const auto& player : playing) co_await mpris::MprisClient::pause(player.busName);
}

QCoro::Task<void> PlaybackController::resumeMedia() {
    // Take the memory first: a new recording may start while this one waits.
    const QList<mpris::PlayerRef> paused = m_pausedPlayers;
    m_pausedPlayers.clear();
    if (!m_isPauseMediaEnabled || paused.isEmpty()) co_return;
    const double delay = m_media.audioResumptionDelay();
    CancellationToken token;
    m_resumeToken = token;
    QPointer<PlaybackController> self(this);
    if (delay > 0 && std::isfinite(delay)) co_await sleepFor(int(delay * 1000.0), token);
    for (const auto& player : paused) {
        if (!self || token.isCancelled() || !m_isPauseMediaEnabled) co_return;
        if (co_await mpris::MprisClient::owner(player.busName) != player.owner) continue;      // quit (or restarted)
        if (co_await mpris::MprisClient::playbackStatus(player.busName) != kPaused) continue;  // user took over
        if (token.isCancelled()) co_return;
        co_await mpris::MprisClient::play(player.busName);
    }
}

}  // namespace quillsong::audio
