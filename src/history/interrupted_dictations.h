#pragma once
// Dictations a kill or a crash cut short. A row still `pending` from an earlier run
// (killed during transcription or the final save) has empty text, which History does
// not list; a recording killed before its row was made has no row at all. At start
// both become failed entries with their recordings, so History shows them and the
// user can transcribe them again.
#include <QDateTime>
#include <QString>

namespace quillsong {

class DataStore;

struct InterruptedDictations {
    int pendingEntries = 0;    // stale rows marked failed
    int recordingsFiled = 0;   // recordings that got a row
    bool storeFailed = false;  // the store could not be read or written
};

// `startedAt`: when this run began; only rows stamped before it count as stale.
// Recordings without samples (killed at once) are left to the orphan clean-up. An
// in-memory stand-in store is left alone: its names are not the history's.
InterruptedDictations recoverInterruptedDictations(DataStore& store, const QString& recordingsDir,
                                                   const QDateTime& startedAt);

// The text of such an entry.
QString interruptedDictationText();

}  // namespace quillsong
