#include "engines/model_warmup.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "engines/local_model_library.h"
#include "engines/local_transcription_service.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& warmupLog() {
    static const Log log("WhisperModelWarmupCoordinator");
    return log;
}
std::optional<std::optional<QString>>& clipOverride() {
    static std::optional<std::optional<QString>> value;
    return value;
}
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

WhisperModelWarmupCoordinator::WhisperModelWarmupCoordinator(LocalModelLibrary& library)
    : QObject(&library), m_library(library) {}

void WhisperModelWarmupCoordinator::scheduleWarmup(const LocalModel& model) {
    if (model.name.contains(QStringLiteral("q5")) || model.name.contains(QStringLiteral("q8"))) return;
    if (m_warmingModels.contains(model.name)) return;
    m_warmingModels.insert(model.name);
    Q_EMIT warmingModelsChanged();
    // The coordinator goes with its library, perhaps while a warm-up runs.
    [](QPointer<WhisperModelWarmupCoordinator> self, LocalModel model,
       QPointer<LocalModelLibrary> library) -> QCoro::Task<void> {
        const std::optional<QString> clip = warmupClipPath();
        if (clip && library) {
            try {
                LocalTranscriptionService service(library->defaults(), library.data());
                auto run = service.transcribe(*clip, TranscriptionModel(model));
                co_await std::move(run);
            } catch (const TranscriptionError& error) {
                warmupLog().error(
                    QStringLiteral("Warmup failed for %1: %2").arg(model.name, error.localizedDescription()));
            }
        }
        if (!self) co_return;
        self->m_warmingModels.remove(model.name);
        Q_EMIT self->warmingModelsChanged();
    }(QPointer<WhisperModelWarmupCoordinator>(this), model, QPointer<LocalModelLibrary>(&m_library));
}

}  // namespace quillsong
