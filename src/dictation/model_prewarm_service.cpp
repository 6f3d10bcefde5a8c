#include "dictation/model_prewarm_service.h"

#include <QElapsedTimer>
#include <QTimer>

#include "dictation/transcription_service_registry.h"
#include "engines/local_model_library.h"
#include "engines/model_warmup.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/logind/sleep_monitor.h"

namespace quillsong {

namespace {
const Log& prewarmLog() {
    static const Log log("ModelPrewarm");
    return log;
}
int g_delayMs = 3000;
}  // namespace

// --- pre-warming -----------------------------------------------------------------------

int ModelPrewarmService::delayMs() { return g_delayMs; }
void ModelPrewarmService::setDelayMs(int ms) { g_delayMs = ms; }

ModelPrewarmService::ModelPrewarmService(LocalModelLibrary* library, QObject* parent)
    : ModelPrewarmService(library, QDBusConnection::systemBus(), parent) {}

ModelPrewarmService::ModelPrewarmService(LocalModelLibrary* library, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_library(library), m_prewarmAudioURL(warmupClipPath()) {
    m_sleepMonitor = new SleepMonitor(bus, this);
    connect(m_sleepMonitor, &SleepMonitor::resumed, this, &ModelPrewarmService::schedulePrewarm);
    prewarmLog().notice(QStringLiteral("🌅 ModelPrewarmService initialized - listening for wake and app launch"));
    scheduleAfterDelay(QStringLiteral("🌅 App launched, scheduling prewarm"));
}

ModelPrewarmService::~ModelPrewarmService() {
    prewarmLog().notice(QStringLiteral("🌅 ModelPrewarmService deinitialized"));
}

void ModelPrewarmService::schedulePrewarm() {
    scheduleAfterDelay(QStringLiteral("🌅 Mac activity detected (wake/unlock), scheduling prewarm"));
}

void ModelPrewarmService::scheduleAfterDelay(const QString& message) {
    prewarmLog().notice(message);
    QTimer::singleShot(g_delayMs, this, [this] { performPrewarm(); });
}

bool ModelPrewarmService::shouldPrewarm() const {
    if (!UserDefaults::standard().boolValue(QStringLiteral("PrewarmModelOnWake"))) {
        prewarmLog().notice(QStringLiteral("🌅 Prewarm disabled by user"));
        return false;
    }
    if (!m_library || !m_library->currentTranscriptionModel()) return false;
    const ModelProvider provider = m_library->currentTranscriptionModel()->provider();
    if (provider == ModelProvider::local || provider == ModelProvider::parakeet) return true;
    prewarmLog().notice(QStringLiteral("🌅 Skipping prewarm - cloud models don't need it"));
    return false;
}

QCoro::Task<void> ModelPrewarmService::performPrewarm() {
    if (!shouldPrewarm()) co_return;
    if (!m_prewarmAudioURL) {
        prewarmLog().error(QStringLiteral("❌ Prewarm audio file (esc.wav) not found"));
        co_return;
    }
    if (!m_library || !m_library->currentTranscriptionModel()) {
        prewarmLog().notice(QStringLiteral("🌅 No model selected, skipping prewarm"));
        co_return;
    }
    const TranscriptionModel model = *m_library->currentTranscriptionModel();
    prewarmLog().notice(QStringLiteral("🌅 Prewarming %1").arg(model.displayName()));
    QElapsedTimer clock;
    clock.start();
    if (!m_serviceRegistry)
        m_serviceRegistry = std::make_unique<TranscriptionServiceRegistry>(m_library.data(), nullptr);
    bool ok = true;
    try {
        co_await m_serviceRegistry->transcribe(*m_prewarmAudioURL, model);
        prewarmLog().notice(QStringLiteral("🌅 Prewarm completed in %1s").arg(clock.elapsed() / 1000.0, 0, 'f', 2));
        ++m_completed;
    } catch (const TranscriptionError& error) {
        ok = false;
        prewarmLog().error(QStringLiteral("❌ Prewarm failed: %1").arg(error.localizedDescription()));
    }
    Q_EMIT prewarmFinished(ok);
}

}  // namespace quillsong
