#pragma once
#include <QCoroTask>
#include <QDBusConnection>
#include "platform/async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "model/catalog/transcription_model.h"

namespace quillsong {

class WhisperState;
class TranscriptionServiceRegistry;
class SleepMonitor;

// The short clip transcribed to warm a model: "esc.wav" from the resources.
std::optional<QString> warmupClipPath();
// Replaces the clip lookup (tests; an empty text means "no clip").
void setWarmupClipPathOverride(std::optional<QString> path);

// Warms a freshly downloaded whisper model with one silent transcription.
class WhisperModelWarmupCoordinator : public QObject {
    Q_OBJECT
public:
    static WhisperModelWarmupCoordinator& shared();
    void scheduleWarmup(const LocalModel& model, WhisperState* controller);
    const QSet<QString>& warmingModels() const { return m_warmingModels; }

Q_SIGNALS:
    void warmingModelsChanged();

private:
    QSet<QString> m_warmingModels;
};

// Warms the selected local model 3 s after start-up and 3 s after every wake from
// sleep when `PrewarmModelOnWake` is on. It gives way to the user: it does not start
// while a dictation runs, and a dictation that starts stops it at its next step.
class ModelPrewarmService : public QObject {
    Q_OBJECT
public:
    // Wakes come from logind on `bus` (the system bus in the application).
    ModelPrewarmService(WhisperState* controller, const QDBusConnection& bus, QObject* parent = nullptr);
    ModelPrewarmService(WhisperState* controller, QObject* parent = nullptr);
    ~ModelPrewarmService() override;

    bool shouldPrewarm() const;
    QCoro::Task<void> performPrewarm();
    void schedulePrewarm();  // the wake handler
    int completedPrewarms() const { return m_completed; }
    static int delayMs();
    static void setDelayMs(int ms);  // tests

Q_SIGNALS:
    void prewarmFinished(bool ok);

private:
    void scheduleAfterDelay(const QString& message);

    QPointer<WhisperState> m_whisperState;
    std::unique_ptr<TranscriptionServiceRegistry> m_serviceRegistry;
    std::optional<QString> m_prewarmAudioURL;
    SleepMonitor* m_sleepMonitor = nullptr;
    int m_completed = 0;
    CancellationToken m_prewarmToken;
};

}  // namespace quillsong
