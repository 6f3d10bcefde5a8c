#pragma once
// Silences the sound output while the user dictates: mutes the default sink at
// the start and unmutes, after the resume delay, exactly the sink it muted (even
// when the default output changed meanwhile). A sink the user had muted stays
// muted. A generation counter keeps a late unmute from cutting into the next
// recording.
//
// The sink about to be muted is written to a small state file first, and the file goes
// with the unmute: a run that was killed meanwhile leaves it, and the next start gives
// that sink its sound back (restoreOutputLeftMuted). Every other end of the process
// gives it back on the way out (giveBackOutput): the controller's destruction, exit()
// (the display connection broke) and the session ending.
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::audio {

class MediaController : public QObject {
    Q_OBJECT
public:
    explicit MediaController(UserDefaults& defaults);
    ~MediaController() override;

    bool isSystemMuteEnabled() const { return m_isSystemMuteEnabled; }
    void setSystemMuteEnabled(bool enabled);
    double audioResumptionDelay() const { return m_audioResumptionDelay; }
    void setAudioResumptionDelay(double seconds);

    // Answers whether the output is muted afterwards (false when off or it failed).
    QCoro::Task<bool> muteSystemAudio();
    // Returns when the unmute step, delay included, has finished.
    QCoro::Task<void> restoreSystemAudio();

    bool isSystemAudioMuted() const;
    bool setSystemMuted(bool muted);

    // The sink this controller muted and still owes an unmute, if any.
    std::optional<QString> mutedSink() const { return m_mutedSink; }

    // Unmutes at once the sink this controller muted and still owes, the resume delay
    // not waited for (the application ends). A later stop then has nothing to unmute.
    void giveBackOutput();

    // At start-up: unmutes the sink an earlier run muted and could not unmute (it was
    // killed) and forgets it. The sink it names, when it is still muted.
    std::optional<QString> restoreOutputLeftMuted();
    // Where the sink muted for a recording is kept until it is unmuted.
    static QString mutedOutputStateFile();

Q_SIGNALS:
    void settingsChanged();

private:
    // Writes the note on a worker: its sync to disk would hold up the recording's start.
    QCoro::Task<void> rememberMutedSink(QString sink);
    void forgetMutedSink();

    UserDefaults& m_defaults;
    bool m_didMuteAudio = false;
    bool m_wasAudioMutedBeforeRecording = false;
    std::optional<QString> m_mutedSink;
    std::optional<CancellationToken> m_unmuteToken;
    qint64 m_muteGeneration = 0;
    qint64 m_restoreGeneration = 0;  // restores begun, so a mute whose note was pending can tell
    bool m_isSystemMuteEnabled = true;
    double m_audioResumptionDelay = 0.0;
};

}  // namespace quillsong::audio
