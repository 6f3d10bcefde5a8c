#include "dictation/dictation_pipeline.h"

#include "dictation/text/transcription_output_filter.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/transcription_session.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"

#include <QElapsedTimer>

namespace quillsong {

namespace {
const Log& dictationPipelineLog() {
    static const Log log("DictationPipeline");
    return log;
}
}  // namespace

DictationPipeline::DictationPipeline(TranscriptionServiceRegistry& registry, DataStore* store,
                                     DictationEnhancement* enhancement)
    : m_registry(registry), m_store(store), m_enhancement(enhancement), m_rules(store) {}

DictationPipeline::~DictationPipeline() = default;

std::optional<QString> DictationPipeline::cleanText(const QString& raw) {
    // Lengths only: what the user said never reaches the log.
    dictationPipelineLog().notice(QStringLiteral("📝 Transcript: %1 characters").arg(raw.size()));
    const QString filtered = TranscriptionOutputFilter::filterTranscription(raw, m_registry.defaults());
    if (!hasLetterOrDigit(filtered)) {
        dictationPipelineLog().notice(QStringLiteral("📝 Discarding empty/meaningless transcription"));
        return std::nullopt;
    }
    return processTranscript(filtered, m_rules.rules(), m_registry.defaults());
}

bool DictationPipeline::save(Transcription& entry, const std::optional<TranscriptionVariation>& variation,
                             QString* error) {
    DataStore* store = m_store.data();
    if (!store) {
        if (error) *error = QStringLiteral("The history store is not available");
        return false;
    }
    auto write = [&] { return entry.persistentId ? store->save(entry) : store->insert(entry); };
    if (variation) {
        TranscriptionVariation stored = *variation;
        if (store->batch([&] { return write() && store->addVariation(entry, stored); })) return true;
        dictationPipelineLog().error(QStringLiteral("AI Processing failed: %1").arg(store->lastError()));
        // The batch was undone: an id it gave the entry names no stored row.
        if (!store->transcription(entry.id)) entry.persistentId.reset();
    }
    if (write()) return true;
    dictationPipelineLog().error(QStringLiteral("Failed to save the transcription: %1").arg(store->lastError()));
    if (error) *error = store->lastError();
    return false;
}

QCoro::Task<DictationPipeline::Result> DictationPipeline::run(QString audioPath, TranscriptionModel model,
                                                              Transcription entry, Options options) {
    Result result;
    const std::weak_ptr<int> life = m_life;
    auto cancelled = [&] { return life.expired() || (options.isCancelled && options.isCancelled()); };
    std::optional<PromptDetectionService::PromptDetectionResult> detection;
    DictationEnhancement* enhancement = m_enhancement;
    // Every return after this point gives trigger-word settings back.
    struct Restore {
        DictationPipeline* self;
        DictationEnhancement* enhancement;
        std::optional<PromptDetectionService::PromptDetectionResult>* detection;
        std::weak_ptr<int> life;
        ~Restore() {
            if (!life.expired() && enhancement && *detection && (*detection)->shouldEnableAI)
                self->m_promptDetectionService.restoreOriginalSettings(**detection, *enhancement);
        }
    } restore{this, enhancement, &detection, life};

    // 1. Transcribe.
    QElapsedTimer clock;
    clock.start();
    QString raw;
    // A cloud engine needs its key: the keyring gets a bounded time to answer.
    auto keyReady = m_registry.awaitModelKey(model);
    const std::optional<TranscriptionError> keyFailure = co_await std::move(keyReady);
    if (life.expired()) {
        result.outcome = Outcome::cancelled;
        co_return result;
    }
    if (keyFailure) {
        result.error = *keyFailure;
    } else {
        try {
            if (options.session) {
                auto running = options.session->transcribe(audioPath, options.token);
                raw = co_await std::move(running);
            } else {
                auto running = m_registry.transcribe(audioPath, model, options.token);
                raw = co_await std::move(running);
            }
        } catch (const TranscriptionError& error) {
            result.error = error;
        } catch (const std::exception& error) {
            result.error = TranscriptionError(QStringLiteral("Transcription"), 0, QString::fromUtf8(error.what()));
        }
    }
    result.entry = entry;
    if (options.onTranscribed) options.onTranscribed();
    if (life.expired()) {
        result.outcome = Outcome::cancelled;
        co_return result;
    }
    if (result.error) {
        result.outcome = Outcome::transcriptionFailed;
        co_return result;
    }
    const double transcriptionDuration = clock.elapsed() / 1000.0;

    // 2.-5. Filter, check, format, replace.
    const std::optional<QString> cleaned = cleanText(raw);
    if (!cleaned) {
        result.outcome = Outcome::nothingMeaningful;
        co_return result;
    }
    const QString text = *cleaned;
    if (cancelled()) {
        result.outcome = Outcome::cancelled;
        co_return result;
    }
    const std::optional<ActivePowerMode> mode =
        options.powerMode ? options.powerMode->activeConfiguration() : std::nullopt;
    entry.text = text;
    entry.transcriptionModelName = model.displayName();
    entry.transcriptionProviderName = toText(model.provider());
    entry.transcriptionDuration = transcriptionDuration;
    if (options.powerMode) {
        entry.powerModeName = mode ? std::optional<QString>(mode->name) : std::nullopt;
        entry.powerModeEmoji = mode ? std::optional<QString>(mode->emoji) : std::nullopt;
        entry.powerModeId = mode ? std::optional<QString>(canonicalUuidText(mode->id)) : std::nullopt;
    }
    result.entry = entry;
    result.finalText = text;
    // The transcript is in the stored entry before any later step: a kill or a quit
    // from here on keeps it.
    const bool keepsTranscript = options.keepTranscriptAtOnce && options.save == Save::write && entry.persistentId;
    auto keepTranscript = [this](Transcription stored) {
        QString error;
        if (!save(stored, std::nullopt, &error))
            dictationPipelineLog().error(QStringLiteral("The transcript could not be kept at once: %1").arg(error));
    };
    if (keepsTranscript) keepTranscript(entry);

    // 6. Enhance, a trigger word switching it on for this run.
    if (options.detectTriggerWords && enhancement && enhancement->isConfigured()) {
        detection = m_promptDetectionService.analyzeText(text, *enhancement);
        m_promptDetectionService.applyDetectionResult(*detection, *enhancement);
        if (detection->shouldEnableAI) {
            auto waiting = sleepFor(50, options.token);
            co_await std::move(waiting);
            if (life.expired()) {
                result.outcome = Outcome::cancelled;
                co_return result;
            }
        }
    }
    result.enhanced =
        options.enhance && enhancement && enhancement->isEnhancementEnabled() && enhancement->isConfigured();
    if (options.enhance && enhancement && enhancement->isEnhancementEnabled() && !enhancement->isConfigured()) {
        // Switched on but unusable: the text stays as transcribed, and the user learns why.
        const QString provider = enhancement->providerDisplayName();
        const QString why = (provider.isEmpty() ? QStringLiteral("The AI provider") : provider) +
                            QStringLiteral(
                                " is not connected. Add its API key on the AI Providers page, or choose a connected "
                                "provider.");
        dictationPipelineLog().notice(QStringLiteral("AI Processing skipped: the provider is not connected"));
        result.enhancementFailure = why;
        if (options.recordEnhancementFailure) entry.enhancementError = QStringLiteral("AI Processing failed: ") + why;
    }
    if (result.enhanced) {
        if (cancelled()) {
            result.outcome = Outcome::cancelled;
            co_return result;
        }
        // Should the run end during the AI step, the entry says how far it came.
        if (keepsTranscript) {
            Transcription early = entry;
            early.enhancementError = interruptedEnhancementNote();
            keepTranscript(early);
        }
        if (options.onEnhancing) options.onEnhancing();
        const QString input = detection ? detection->processedText : text;
        std::optional<EnhancementResult> enhanced;
        QString failure;
        try {
            auto enhancing = enhancement->enhance(input, options.token);
            enhanced = co_await std::move(enhancing);
        } catch (const EnhancementError& error) {
            failure = error.description();
        }
        if (cancelled()) {
            result.outcome = Outcome::cancelled;
            co_return result;
        }
        if (enhanced) {
            result.variation = applyEnhancement(entry, *enhancement, *enhanced, m_registry.defaults());
            dictationPipelineLog().notice(
                QStringLiteral("📝 AI enhancement: %1 characters").arg(entry.enhancedText->size()));
            result.finalText = entry.enhancedText;
        } else {
            // The failure is kept apart from the enhanced text, which is what "paste last
            // enhancement" pastes: the unenhanced text must stay the one pasted.
            dictationPipelineLog().error(QStringLiteral("AI Processing failed: %1").arg(failure));
            result.enhancementFailure = failure;
            if (options.recordEnhancementFailure)
                entry.enhancementError = QStringLiteral("AI Processing failed: ") + failure;
        }
    }

    // 7. Save.
    if (options.completedStatus) entry.transcriptionStatus = *options.completedStatus;
    if (options.save != Save::none) {
        if (options.save == Save::insertNew) entry.persistentId.reset();
        if (options.rereadBeforeSave && m_store && entry.persistentId) {
            if (std::optional<Transcription> current = m_store->transcription(entry.id)) {
                Transcription updated = *current;
                updated.text = entry.text;
                updated.transcriptionModelName = entry.transcriptionModelName;
                updated.transcriptionProviderName = entry.transcriptionProviderName;
                updated.transcriptionDuration = entry.transcriptionDuration;
                entry = updated;
            }
        }
        result.saved = save(entry, result.variation, &result.saveError);
    }
    result.entry = entry;
    result.outcome = Outcome::completed;
    co_return result;
}

QString interruptedEnhancementNote() {
    return QStringLiteral(
        "AI Processing failed: Quillsong stopped before the AI step finished. The transcript is "
        "kept as it was.");
}

}  // namespace quillsong
