#pragma once
// Media players on the session bus (MPRIS 2): which ones there are, their
// playback status, and the Pause and Play commands.
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillsong::mpris {

inline const QString kServicePrefix = QStringLiteral("org.mpris.MediaPlayer2.");

// One player instance: its well-known name and the unique connection that owns
// it, so a player that quit and came back is not taken for the one that left.
struct PlayerRef {
    QString busName;
    QString owner;
    bool operator==(const PlayerRef&) const = default;
};

class MprisClient {
public:
    // The players on the session bus, in the bus's order; empty without a bus.
    static QCoro::Task<QList<PlayerRef>> players();
    // The current owner of a well-known name; none when nobody owns it.
    static QCoro::Task<std::optional<QString>> owner(const QString& busName);
    // "Playing", "Paused" or "Stopped"; none when the player does not answer.
    static QCoro::Task<std::optional<QString>> playbackStatus(const QString& busName);
    static QCoro::Task<bool> pause(const QString& busName);
    static QCoro::Task<bool> play(const QString& busName);
};

}  // namespace quillsong::mpris
