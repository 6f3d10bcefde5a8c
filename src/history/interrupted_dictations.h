#pragma once
// Dictations a kill or a crash cut short. A row still `pending` from an earlier run
// (killed during transcription or the final save) has empty text, which History does
// not list; a recording killed before its row was made has no row at all. At start
// both become failed entries with their recordings, so History shows them and the
// user can transcribe them again. A pending row that already has its transcript (kept
// the moment it arrived) becomes a completed entry, with the note the dictation left
// on it when the AI step was cut short.
#include <QDateTime>
#include <QSet>
#include <QString>

namespace quillsong {

class DataStore;

struct InterruptedDictations {
    int pendingEntries = 0;    // stale rows finished (failed, or completed when they have text)
    int transcriptsKept = 0;   // of those, rows whose transcript was kept (completed)
    int recordingsFiled = 0;   // recordings that got a row
    bool storeFailed = false;  // the store could not be read or written
};

// `startedAt`: when this run began; only rows stamped before it count as stale.
// `thisRunsRecordings`: the file names this run has recorded to so far; they and
// their rows are left alone whatever their times say. Recordings without samples
// (killed at once) are left to the orphan clean-up. An in-memory stand-in store is
// left alone: its names are not the history's.
InterruptedDictations recoverInterruptedDictations(DataStore& store, const QString& recordingsDir,
                                                   const QDateTime& startedAt,
                                                   const QSet<QString>& thisRunsRecordings = {});

// The text of such an entry.
QString interruptedDictationText();

}  // namespace quillsong
