#pragma once
// Pauses the media players that are playing when a recording starts and resumes
// them afterwards (MPRIS over the session bus).
//
// Several players: every player that reports "Playing" at the start is paused
// and remembered by its bus name and owning connection. After the stop and the
// resume delay each remembered player is resumed with Play() on its own, only when
// the same instance still owns the name and it still reports "Paused"; a player
// the user resumed, stopped or quit meanwhile is left alone, and nothing that was
// not playing at the start is touched.
#include "platform/async/cancellation.h"
#include "platform/mpris/mpris_client.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::audio {

class MediaController;

class PlaybackController : public QObject {
    Q_OBJECT
public:
    // Resumes after the media controller's resume delay.
    PlaybackController(UserDefaults& defaults, MediaController& media);

    bool isPauseMediaEnabled() const { return m_isPauseMediaEnabled; }
    // Turning it off forgets what was paused (the media stays paused).
    void setPauseMediaEnabled(bool enabled);

    QCoro::Task<void> pauseMedia();
    // Returns after the players were resumed or the resume was given up.
    QCoro::Task<void> resumeMedia();

    // The players paused at the last start and not yet resumed.
    QList<mpris::PlayerRef> pausedPlayers() const { return m_pausedPlayers; }

Q_SIGNALS:
    void settingsChanged();

private:
    UserDefaults& m_defaults;
    MediaController& m_media;
    QList<mpris::PlayerRef> m_pausedPlayers;
    std::optional<CancellationToken> m_resumeToken;
    bool m_isPauseMediaEnabled = false;
};

}  // namespace quillsong::audio
