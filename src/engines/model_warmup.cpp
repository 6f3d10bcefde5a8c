#include "engines/model_warmup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "dictation/transcription_service_registry.h"
#include "dictation/whisper_state.h"
#include "engines/local_transcription_service.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/logind/sleep_monitor.h"

namespace quillsong {

namespace {
const Log& prewarmLog() {
    static const Log log("ModelPrewarm");
    return log;
}
const Log& warmupLog() {
    static const Log log("WhisperModelWarmupCoordinator");
    return log;
}
std::optional<std::optional<QString>>& clipOverride() {
    static std::optional<std::optional<QString>> value;
    return value;
}
int g_delayMs = 3000;
}  // namespace

std::optional<QString> warmupClipPath() {
    if (clipOverride()) {
        // An empty override means "no clip".
        const std::optional<QString>& path = *clipOverride();
        if (!path || path->isEmpty()) return std::nullopt;
        return path;
    }
    QStringList candidates = {QStringLiteral(":/Resources/Sounds/esc.wav"), QStringLiteral(":/Sounds/esc.wav"),
                              QStringLiteral(":/sounds/esc.wav"), QStringLiteral(":/esc.wav")};
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates << QDir(dir).filePath(QStringLiteral("quillsong/sounds/esc.wav"));
    for (const QString& path : candidates)
        if (QFileInfo::exists(path)) return path;
    return std::nullopt;
}

void setWarmupClipPathOverride(std::optional<QString> path) { clipOverride() = path; }

// --- coordinator -------------------------------------------------------------------------

WhisperModelWarmupCoordinator& WhisperModelWarmupCoordinator::shared() {
    static WhisperModelWarmupCoordinator* instance = [] {
        auto* c = new WhisperModelWarmupCoordinator;
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return *instance;
}

void WhisperModelWarmupCoordinator::scheduleWarmup(const LocalModel& model, WhisperState* controller) {
    if (model.name.contains(QStringLiteral("q5")) || model.name.contains(QStringLiteral("q8"))) return;
    if (m_warmingModels.contains(model.name)) return;
    m_warmingModels.insert(model.name);
    Q_EMIT warmingModelsChanged();
    [](WhisperModelWarmupCoordinator* self, LocalModel model, QPointer<WhisperState> controller) -> QCoro::Task<void> {
        const std::optional<QString> clip = warmupClipPath();
        if (clip && controller) {
            try {
                LocalTranscriptionService service(controller->modelsDirectory(), controller.data());
                auto run = service.transcribe(*clip, TranscriptionModel(model));
                co_await std::move(run);
            } catch (const TranscriptionError& error) {
                warmupLog().error(
                    QStringLiteral("Warmup failed for %1: %2").arg(model.name, error.localizedDescription()));
            }
        }
        self->m_warmingModels.remove(model.name);
        Q_EMIT self->warmingModelsChanged();
    }(this, model, QPointer<WhisperState>(controller));
}

// --- pre-warming -----------------------------------------------------------------------

int ModelPrewarmService::delayMs() { return g_delayMs; }
void ModelPrewarmService::setDelayMs(int ms) { g_delayMs = ms; }

ModelPrewarmService::ModelPrewarmService(WhisperState* controller, QObject* parent)
    : ModelPrewarmService(controller, QDBusConnection::systemBus(), parent) {}

ModelPrewarmService::ModelPrewarmService(WhisperState* controller, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_whisperState(controller), m_prewarmAudioURL(warmupClipPath()) {
    m_sleepMonitor = new SleepMonitor(bus, this);
    connect(m_sleepMonitor, &SleepMonitor::resumed, this, &ModelPrewarmService::schedulePrewarm);
    prewarmLog().notice(QStringLiteral("🌅 ModelPrewarmService initialized - listening for wake and app launch"));
    scheduleAfterDelay(QStringLiteral("🌅 App launched, scheduling prewarm"));
    if (controller)
        connect(controller, &WhisperState::recordingStateChanged, this, [this] {
            if (!m_whisperState || m_whisperState->recordingState() == RecordingState::idle) return;
            if (!m_prewarmToken.isCancelled())
                prewarmLog().notice(QStringLiteral("🌅 Prewarm gives way to a dictation"));
            m_prewarmToken.cancel();
        });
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
    if (!m_whisperState || !m_whisperState->currentTranscriptionModel()) return false;
    const ModelProvider provider = m_whisperState->currentTranscriptionModel()->provider();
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
    if (!m_whisperState || !m_whisperState->currentTranscriptionModel()) {
        prewarmLog().notice(QStringLiteral("🌅 No model selected, skipping prewarm"));
        co_return;
    }
    if (m_whisperState->recordingState() != RecordingState::idle) {
        prewarmLog().notice(QStringLiteral("🌅 A dictation is running, skipping prewarm"));
        Q_EMIT prewarmFinished(false);
        co_return;
    }
    const TranscriptionModel model = *m_whisperState->currentTranscriptionModel();
    prewarmLog().notice(QStringLiteral("🌅 Prewarming %1").arg(model.displayName()));
    m_prewarmToken = CancellationToken();
    const CancellationToken token = m_prewarmToken;
    QElapsedTimer clock;
    clock.start();
    if (!m_serviceRegistry)
        m_serviceRegistry =
            std::make_unique<TranscriptionServiceRegistry>(m_whisperState.data(), m_whisperState->modelsDirectory());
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
