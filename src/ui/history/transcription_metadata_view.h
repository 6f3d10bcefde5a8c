#pragma once
#include "model/records/transcription.h"

#include <QList>
#include <QScrollArea>

#include <optional>

namespace quillsong {

class UserDefaults;

// The "Details" panel beside the history: when, how long, which models and preset,
// which Power Mode, and (with "showAIRequestInHistory") the AI request. A selected
// variation supplies the AI facts, falling back to the entry's own.
class TranscriptionMetadataView : public QScrollArea {
    Q_OBJECT
public:
    struct Row {
        QString symbol;  // an empty symbol marks a divider
        QString label;
        QString value;
    };
    struct Request {
        std::optional<QString> systemMessage;
        std::optional<QString> userMessage;
    };

    TranscriptionMetadataView(const Transcription& transcription, std::optional<TranscriptionVariation> variation,
                              UserDefaults* defaults, QWidget* parent = nullptr);

    static QList<Row> rows(const Transcription& t, const std::optional<TranscriptionVariation>& v);
    static std::optional<QString> modeText(const Transcription& t);
    static std::optional<Request> request(const Transcription& t, const std::optional<TranscriptionVariation>& v);

private:
    void rebuild();

    Transcription m_transcription;
    std::optional<TranscriptionVariation> m_variation;
    UserDefaults* m_defaults;
};

}  // namespace quillsong
