#pragma once
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillsong {

// The store's persistent identity of a record (its row). Absent until the record has
// been inserted. Two values denote the same stored record when these are equal.
using PersistentId = std::optional<qint64>;

namespace TranscriptionStatus {
inline const QString pending = QStringLiteral("pending");
inline const QString completed = QStringLiteral("completed");
inline const QString failed = QStringLiteral("failed");
}  // namespace TranscriptionStatus

// One dictation or one transcribed audio or video file. Its variations are stored
// records of their own that point at it (DataStore::variations lists them).
struct Transcription {
    PersistentId persistentId;

    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<QString> enhancedText;
    QDateTime timestamp = QDateTime::currentDateTime();
    double audioDuration = 0;
    std::optional<QString> audioFileName;
    std::optional<QString> transcriptionModelName;
    std::optional<QString> transcriptionProviderName;
    std::optional<QString> aiEnhancementModelName;
    std::optional<QString> aiProviderName;
    std::optional<QString> promptName;
    std::optional<double> transcriptionDuration;
    std::optional<double> enhancementDuration;
    std::optional<QString> aiRequestSystemMessage;
    std::optional<QString> aiRequestUserMessage;
    std::optional<QString> powerModeName;
    std::optional<QString> powerModeEmoji;
    std::optional<QString> powerModeId;
    std::optional<QString> transcriptionStatus;
    // Why the dictation's AI rewrite failed ("AI Processing failed: " and the error);
    // `enhancedText` then stays as it was, so nothing pastes the failure as a rewrite.
    std::optional<QString> enhancementError;

    // The audio file in the recordings folder, when the name is a single plain file
    // name and the file exists (checked on every call); otherwise none.
    std::optional<QString> audioFileURL() const;

    bool isCompleted() const { return transcriptionStatus == TranscriptionStatus::completed; }
};

// One AI rewrite of a transcription by one preset.
struct TranscriptionVariation {
    PersistentId persistentId;

    QUuid id = QUuid::createUuid();
    QString presetId;  // a preset reference (RewritePreset::variationPresetId)
    QString presetDisplayName;
    QString text;
    QDateTime createdAt = QDateTime::currentDateTime();
    std::optional<QString> aiModelName;
    std::optional<QString> aiProviderName;
    std::optional<double> processingDuration;
    std::optional<QString> aiRequestSystemMessage;
    std::optional<QString> aiRequestUserMessage;
    // The persistent identity of the transcription this variation belongs to.
    PersistentId transcription;
};

struct VocabularyWord {
    PersistentId persistentId;

    QString word;
    QDateTime dateAdded = QDateTime::currentDateTime();
};

struct WordReplacement {
    PersistentId persistentId;

    QString originalText;  // one or more variants separated by commas
    QString replacementText;
    QDateTime dateAdded = QDateTime::currentDateTime();
    bool isEnabled = true;
};

// The single path component `name`, joined onto the recordings folder, or none when
// the name is empty, ".", "..", or holds a slash or a NUL character.
std::optional<QString> recordingPath(const QString& name);

// The canonical text form of a UUID: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
QString canonicalUuidText(const QUuid& id);

}  // namespace quillsong

Q_DECLARE_METATYPE(quillsong::Transcription)
Q_DECLARE_METATYPE(quillsong::TranscriptionVariation)
Q_DECLARE_METATYPE(quillsong::VocabularyWord)
Q_DECLARE_METATYPE(quillsong::WordReplacement)
