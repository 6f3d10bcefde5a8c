#pragma once
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

#include "model/catalog/transcription_model.h"

namespace quillsong {

class LocalModelLibrary;

// The short clip transcribed to warm a model: "esc.wav" from the resources.
std::optional<QString> warmupClipPath();
// Replaces the clip lookup (tests; an empty text means "no clip").
void setWarmupClipPathOverride(std::optional<QString> path);

// Warms a freshly downloaded whisper model of `library` with one silent transcription;
// a child of the library.
class WhisperModelWarmupCoordinator : public QObject {
    Q_OBJECT
public:
    explicit WhisperModelWarmupCoordinator(LocalModelLibrary& library);
    void scheduleWarmup(const LocalModel& model);
    const QSet<QString>& warmingModels() const { return m_warmingModels; }

Q_SIGNALS:
    void warmingModelsChanged();

private:
    LocalModelLibrary& m_library;
    QSet<QString> m_warmingModels;
};

}  // namespace quillsong
