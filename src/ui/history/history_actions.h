#pragma once
// What the history views ask of the rest of the application, installed by the host.
// Absent actions leave their controls disabled.
#include "model/records/transcription.h"

#include <QString>

#include <functional>

namespace quillsong {

class KeyboardShortcuts;

struct HistoryActions {
    // Where the shortcut tip records "openHistoryWindow"; none: the tip has no recorder.
    KeyboardShortcuts* shortcuts = nullptr;
    // Re-transcribes the entry's recording and saves the new text; `done` gets an
    // empty text on success, else the message to show.
    std::function<void(const Transcription&, std::function<void(const QString& error)> done)> retranscribe;
    // Writes the entries as CSV (the export asks for the file itself).
    std::function<void(const QList<Transcription>&)> exportToCSV;
};

}  // namespace quillsong
