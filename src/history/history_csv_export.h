#pragma once
#include "model/records/transcription.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillsong {

class DataStore;

// One exported transcription with its variations in stored order.
struct ExportedTranscription {
    Transcription transcription;
    QList<TranscriptionVariation> variations;
};

// Asks the user where the file goes, without blocking, and answers once: the chosen
// path, or none when the user cancelled.
using CSVSaveLocationPicker =
    std::function<void(const QString& proposedFileName, std::function<void(std::optional<QString>)> answer)>;

// Writes transcriptions to a comma-separated file: UTF-8 without byte-order mark, LF
// line ends, a header line, ten fixed columns and one more for each preset found among
// the transcriptions' variations.
class QuillsongCSVExportService {
public:
    static inline const QString defaultFileName = QStringLiteral("Quillsong-transcription.csv");

    explicit QuillsongCSVExportService(CSVSaveLocationPicker picker);

    // Builds the text at once, then asks for the place and writes it there, replacing
    // a file whole or not at all. A cancelled choice writes nothing; a failed write is
    // reported on the standard output and handed to `failed` with its reason.
    void exportToCSV(const QList<Transcription>& transcriptions, const DataStore& store,
                     std::function<void(const QString& error)> failed = {});

    static QString generateCSV(const QList<ExportedTranscription>& transcriptions);
    static QString generateCSV(const QList<Transcription>& transcriptions, const DataStore& store);

    // Doubles inner double quotes and encloses the field in double quotes when it holds
    // a comma, a double quote or a line break.
    static QString escapeCSVField(const QString& text);
    static QString modeText(const std::optional<QString>& powerModeName, const std::optional<QString>& powerModeEmoji);
    // The shortest text that reads back as the same double, with at least one digit
    // after the point and no locale: 0.0, 2.5, 12.3456789.
    static QString numberText(double value);

    // Atomic UTF-8 write; false with the reason in `error`.
    static bool writeFile(const QString& path, const QString& text, QString* error);

private:
    CSVSaveLocationPicker m_picker;
};

}  // namespace quillsong
