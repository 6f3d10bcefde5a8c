#pragma once
// The Linux side of "may we use the microphone": the sound server lists the source and
// a short record stream on it really delivers audio.
#include <QCoroTask>
#include <QString>

namespace quillsong::audio {

struct MicrophoneCheck {
    bool ok = false;
    QString error;  // why not, for the user; empty when ok
};

// Opens a record stream on `sourceName` (the device UID) and waits until it delivers
// its first frames, at most `timeoutMs`; the stream is closed before this returns.
QCoro::Task<MicrophoneCheck> checkMicrophone(QString sourceName, int timeoutMs = 5000);

}  // namespace quillsong::audio
