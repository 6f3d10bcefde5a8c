#pragma once
#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "platform/async/cancellation.h"

namespace quillsong {

class DictationController;
class LocalModelLibrary;
class TranscriptionServiceRegistry;
class SleepMonitor;
class UserDefaults;
class APIKeyManager;

// Warms the selected local model 3 s after start-up and 3 s after every wake from
// sleep when `PrewarmModelOnWake` is on. It gives way to the user: it does not start
// while a dictation runs, and a dictation that starts stops it at its next step.
class ModelPrewarmService : public QObject {
    Q_OBJECT
public:
    // Wakes come from logind on `bus` (the system bus in the application).
    ModelPrewarmService(UserDefaults& defaults, APIKeyManager& keys, LocalModelLibrary* library,
                        const QDBusConnection& bus, QObject* parent = nullptr);
    ModelPrewarmService(UserDefaults& defaults, APIKeyManager& keys, LocalModelLibrary* library,
                        QObject* parent = nullptr);
    ~ModelPrewarmService() override;
    // The dictations the pre-warm gives way to (none: it never waits).
    void giveWayTo(DictationController* dictation);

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

    bool dictationRunning() const;

    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    QPointer<LocalModelLibrary> m_library;
    QPointer<DictationController> m_dictation;
    std::unique_ptr<TranscriptionServiceRegistry> m_serviceRegistry;
    std::optional<QString> m_prewarmAudioURL;
    SleepMonitor* m_sleepMonitor = nullptr;
    int m_completed = 0;
    CancellationToken m_prewarmToken;
};

}  // namespace quillsong
