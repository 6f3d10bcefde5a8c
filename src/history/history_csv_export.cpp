#include "history/history_csv_export.h"

#include "model/store/data_store.h"

#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QtNumeric>

#include <cstdio>

namespace quillsong {
namespace {

const QString kHeader = QStringLiteral(
    "Original Transcript,Enhanced Transcript,AI Processing Model,Preset Name,Transcription Model,Mode,"
    "AI Processing Time,Transcription Time,Timestamp,Duration");

bool isLegacyRegularPreset(const QString& presetId) {
    return presetId == QLatin1String("regular") || presetId == QLatin1String("enhanced");
}

QString timestampText(const QDateTime& timestamp) { return timestamp.toUTC().toString(Qt::ISODate); }

}  // namespace

QuillsongCSVExportService::QuillsongCSVExportService(CSVSaveLocationPicker picker) : m_picker(std::move(picker)) {}

QString QuillsongCSVExportService::escapeCSVField(const QString& original) {
    // A spreadsheet runs a cell that starts like a formula; transcripts come from
    // peers, so such a cell is kept as text by a leading apostrophe.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    const QString text =
        !original.isEmpty() && formulaStarts.contains(original.front()) ? QLatin1Char('\'') + original : original;
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // A carriage return ends a row for spreadsheet readers just as a line feed does.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    return escaped;
}

QString QuillsongCSVExportService::modeText(const std::optional<QString>& powerModeName,
                                            const std::optional<QString>& powerModeEmoji) {
    const QString name = powerModeName.value_or(QString()).trimmed();
    const QString emoji = powerModeEmoji.value_or(QString()).trimmed();
    if (!name.isEmpty() && !emoji.isEmpty()) return emoji + QLatin1Char(' ') + name;
    if (!emoji.isEmpty()) return emoji;
    return name;
}

QString QuillsongCSVExportService::numberText(double value) {
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!qIsFinite(value) || text.contains(QLatin1Char('.'))) return text;
    return text + QStringLiteral(".0");
}

QString QuillsongCSVExportService::generateCSV(const QList<ExportedTranscription>& transcriptions) {
    QStringList presetColumns;
    QSet<QString> seen;
    QHash<QString, QString> labels;
    for (const ExportedTranscription& entry : transcriptions) {
        for (const TranscriptionVariation& v : entry.variations) {
            if (isLegacyRegularPreset(v.presetId) || seen.contains(v.presetId)) continue;
            seen.insert(v.presetId);
            presetColumns.append(v.presetId);
            labels.insert(v.presetId, v.presetDisplayName);
        }
    }

    QString csv = kHeader;
    for (const QString& preset : presetColumns) csv += QLatin1Char(',') + escapeCSVField(labels.value(preset));
    csv += QLatin1Char('\n');

    for (const ExportedTranscription& entry : transcriptions) {
        const Transcription& t = entry.transcription;
        const QStringList fixed{
            escapeCSVField(t.text),
            escapeCSVField(t.enhancedText.value_or(QString())),
            escapeCSVField(t.aiEnhancementModelName.value_or(QString())),
            escapeCSVField(t.promptName.value_or(QString())),
            escapeCSVField(t.transcriptionModelName.value_or(QString())),
            escapeCSVField(modeText(t.powerModeName, t.powerModeEmoji)),
            numberText(t.enhancementDuration.value_or(0)),
            numberText(t.transcriptionDuration.value_or(0)),
            timestampText(t.timestamp),
            numberText(t.audioDuration),
        };
        csv += fixed.join(QLatin1Char(','));
        for (const QString& preset : presetColumns) {
            QString text;
            for (const TranscriptionVariation& v : entry.variations) {
                if (v.presetId != preset) continue;
                text = v.text;
                break;
            }
            csv += QLatin1Char(',') + escapeCSVField(text);
        }
        csv += QLatin1Char('\n');
    }
    return csv;
}

QString QuillsongCSVExportService::generateCSV(const QList<Transcription>& transcriptions, const DataStore& store) {
    QList<ExportedTranscription> entries;
    entries.reserve(transcriptions.size());
    for (const Transcription& t : transcriptions) entries.append({t, store.variations(t)});
    return generateCSV(entries);
}

bool QuillsongCSVExportService::writeFile(const QString& path, const QString& text, QString* error) {
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void QuillsongCSVExportService::exportToCSV(const QList<Transcription>& transcriptions, const DataStore& store,
                                            std::function<void(const QString& error)> failed) {
    const QString csv = generateCSV(transcriptions, store);
    if (!m_picker) return;
    m_picker(defaultFileName, [csv, failed](std::optional<QString> path) {
        if (!path || path->isEmpty()) return;
        QString error;
        if (!writeFile(*path, csv, &error)) {
            const QByteArray line = QStringLiteral("Error writing CSV file: %1\n").arg(error).toUtf8();
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
            if (failed) failed(error);
        }
    });
}

}  // namespace quillsong
