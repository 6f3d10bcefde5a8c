#pragma once
#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace quillsong {

class LocalModelLibrary;
class TranscriptionServiceRegistry;
class SleepMonitor;

// Warms the selected local model 3 s after start-up and 3 s after every wake from
// sleep when `PrewarmModelOnWake` is on.
class ModelPrewarmService : public QObject {
    Q_OBJECT
public:
    // Wakes come from logind on `bus` (the system bus in the application).
    ModelPrewarmService(LocalModelLibrary* library, const QDBusConnection& bus, QObject* parent = nullptr);
    ModelPrewarmService(LocalModelLibrary* library, QObject* parent = nullptr);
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

    QPointer<LocalModelLibrary> m_library;
    std::unique_ptr<TranscriptionServiceRegistry> m_serviceRegistry;
    std::optional<QString> m_prewarmAudioURL;
    SleepMonitor* m_sleepMonitor = nullptr;
    int m_completed = 0;
};

}  // namespace quillsong
