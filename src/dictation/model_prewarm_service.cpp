#include "dictation/model_prewarm_service.h"

#include <QElapsedTimer>
#include <QTimer>

#include "dictation/dictation_controller.h"
#include "dictation/transcription_service_registry.h"
#include "engines/local_model_library.h"
#include "engines/model_warmup.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/logind/sleep_monitor.h"
#include "model/settings/settings_keys.h"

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

ModelPrewarmService::ModelPrewarmService(UserDefaults& defaults, APIKeyManager& keys, LocalModelLibrary* library,
                                         QObject* parent)
    : ModelPrewarmService(defaults, keys, library, QDBusConnection::systemBus(), parent) {}

ModelPrewarmService::ModelPrewarmService(UserDefaults& defaults, APIKeyManager& keys, LocalModelLibrary* library,
                                         const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_keys(keys), m_library(library), m_prewarmAudioURL(warmupClipPath()) {
    m_sleepMonitor = new SleepMonitor(bus, this);
    connect(m_sleepMonitor, &SleepMonitor::resumed, this, &ModelPrewarmService::schedulePrewarm);
    prewarmLog().notice(QStringLiteral("🌅 ModelPrewarmService initialized - listening for wake and app launch"));
    scheduleAfterDelay(QStringLiteral("🌅 App launched, scheduling prewarm"));
}

ModelPrewarmService::~ModelPrewarmService() {
    prewarmLog().notice(QStringLiteral("🌅 ModelPrewarmService deinitialized"));
}

void ModelPrewarmService::giveWayTo(DictationController* dictation) {
    if (m_dictation) disconnect(m_dictation, nullptr, this, nullptr);
    m_dictation = dictation;
    if (!dictation) return;
    connect(dictation, &DictationController::recordingStateChanged, this, [this] {
        if (!dictationRunning()) return;
        if (!m_prewarmToken.isCancelled()) prewarmLog().notice(QStringLiteral("🌅 Prewarm gives way to a dictation"));
        m_prewarmToken.cancel();
    });
}

bool ModelPrewarmService::dictationRunning() const {
    return m_dictation && m_dictation->recordingState() != RecordingState::idle;
}

void ModelPrewarmService::schedulePrewarm() {
    scheduleAfterDelay(QStringLiteral("🌅 Mac activity detected (wake/unlock), scheduling prewarm"));
}

void ModelPrewarmService::scheduleAfterDelay(const QString& message) {
    prewarmLog().notice(message);
    QTimer::singleShot(g_delayMs, this, [this] { performPrewarm(); });
}

bool ModelPrewarmService::shouldPrewarm() const {
    if (!m_defaults.boolValue(settings::prewarmModelOnWake)) {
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
    if (dictationRunning()) {
        prewarmLog().notice(QStringLiteral("🌅 A dictation is running, skipping prewarm"));
        Q_EMIT prewarmFinished(false);
        co_return;
    }
    const TranscriptionModel model = *m_library->currentTranscriptionModel();
    prewarmLog().notice(QStringLiteral("🌅 Prewarming %1").arg(model.displayName()));
    m_prewarmToken = CancellationToken();
    const CancellationToken token = m_prewarmToken;
    QElapsedTimer clock;
    clock.start();
    if (!m_serviceRegistry)
        m_serviceRegistry =
            std::make_unique<TranscriptionServiceRegistry>(m_defaults, m_keys, m_library.data(), nullptr);
    bool ok = true;
    try {
        auto warming = m_serviceRegistry->transcribe(*m_prewarmAudioURL, model, token);
        co_await std::move(warming);
        if (token.isCancelled()) {
            ok = false;
            prewarmLog().notice(QStringLiteral("🌅 Prewarm stopped for a dictation"));
        } else {
            prewarmLog().notice(QStringLiteral("🌅 Prewarm completed in %1s").arg(clock.elapsed() / 1000.0, 0, 'f', 2));
            ++m_completed;
        }
    } catch (const TranscriptionError& error) {
        ok = false;
        if (token.isCancelled()) prewarmLog().notice(QStringLiteral("🌅 Prewarm stopped for a dictation"));
        else prewarmLog().error(QStringLiteral("❌ Prewarm failed: %1").arg(error.localizedDescription()));
    }
    Q_EMIT prewarmFinished(ok);
}

}  // namespace quillsong
