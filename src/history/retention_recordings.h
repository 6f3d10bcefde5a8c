#pragma once
// What the retention clean-ups share: the clock they measure ages against and the
// one way they touch a recording.
#include <QDateTime>
#include <QString>

#include <functional>

namespace quillsong {

class UserDefaults;

// A retention setting's count, never below 0. A value that is not a number counts as
// `fallback` (the registered default): a damaged setting must not empty the history.
qint64 retentionSetting(const UserDefaults& defaults, const QString& key, qint64 fallback);

// The present moment; tests pass a fixed one.
using RetentionClock = std::function<QDateTime()>;
RetentionClock systemRetentionClock();

// A transcription's recording is the entry of the recordings folder named by its
// stored plain file name. A name that is not a single plain component ("..", a path)
// never reaches the file system.
namespace RecordingFiles {

enum class Removal { removed, missing, refused, failed };

struct RemovalResult {
    Removal outcome = Removal::missing;
    QString error;  // why it was not removed; empty when it was
    bool removed() const { return outcome == Removal::removed; }
};

// True when the recordings folder holds a non-directory entry of that name.
bool exists(const QString& fileName);
// Its size in bytes, or -1 when it cannot be read.
qint64 size(const QString& fileName);
// Removes the entry of that name (a symbolic link itself, never what it points at).
RemovalResult remove(const QString& fileName);

}  // namespace RecordingFiles
}  // namespace quillsong
