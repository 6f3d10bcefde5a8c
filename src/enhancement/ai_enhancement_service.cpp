#include "enhancement/ai_enhancement_service.h"

#include "dictionary/custom_vocabulary_service.h"
#include "enhancement/ai_service.h"
#include "enhancement/chat_request.h"
#include "enhancement/enhancement_prompts.h"
#include "enhancement/model_output_filter.h"
#include "enhancement/selected_text_service.h"
#include "enhancement/trigger_words.h"
#include "model/presets/built_in_preset_ids.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace quillsong {

namespace {

const Log& aiEnhancementServiceLog() {
    static const Log log("AIEnhancementService");
    return log;
}

constexpr int kPresetFetchLimit = 200;

void post(const QString& name) { NotificationCenter::defaultCenter().post(name); }

std::optional<QUuid> parseUuid(const QString& text) {
    const QUuid id = QUuid::fromString(text);
    if (id.isNull()) return std::nullopt;
    return id;
}

QString seconds(int ms) { return QString::asprintf("%f", ms / 1000.0); }

}  // namespace

QString customVocabularyText(const DataStore& store) { return CustomVocabularyService().getCustomVocabulary(store); }

AIEnhancementService::AIEnhancementService(EnhancementModelSource& source, DataStore& store, UserDefaults& defaults,
                                           QObject* parent)
    : QObject(parent), m_source(source), m_store(store), m_defaults(defaults) {
    m_clock.start();
    m_requestClock = {[this] { return m_clock.elapsed(); },
                      [](int ms, CancellationToken token) { return sleepFor(ms, std::move(token)); }};
    m_selectedTextReader = [] { return SelectedTextService::getSelectedText(); };
    m_windowTextCapture = [this] {
        return m_screenCaptureService.captureAndExtractText(
            m_defaults.stringValue(settings::selectedLanguage).value_or(QStringLiteral("en")));
    };
    // X11 asks no permission for screen pictures: the user's own switch for window
    // context stands in for it, so that no window is read unless it was asked for.
    m_screenCaptureAccess = [this] { return m_useScreenCaptureContext && ScreenCaptureService::hasCaptureAccess(); };
    m_isEnhancementEnabled = m_defaults.boolValue(settings::isAIEnhancementEnabled);
    m_useClipboardContext = m_defaults.boolValue(settings::useClipboardContext);
    m_useScreenCaptureContext = m_defaults.boolValue(settings::useScreenCaptureContext);
    m_assistantTriggerWords = m_defaults.stringArray(settings::assistantTriggerWords).value_or(QStringList());

    loadSelectedPreset();

    NotificationCenter::defaultCenter().addObserver(Notifications::aiProviderKeyChanged, this,
                                                    [this](const Notification&) { handleAPIKeyChange(); });
}

AIEnhancementService::AIEnhancementService(AIService& aiService, DataStore& store, QObject* parent)
    : AIEnhancementService(*new AIServiceModelSource(aiService), store, aiService.defaults(), parent) {
    m_ownedSource.reset(&m_source);
}

AIEnhancementService::~AIEnhancementService() = default;

// MARK: settings

void AIEnhancementService::setEnhancementEnabled(bool enabled) {
    m_isEnhancementEnabled = enabled;
    m_defaults.set(settings::isAIEnhancementEnabled, enabled);
    if (enabled && !m_selectedPresetId) {
        const QList<RewritePreset> presets = fetchAllPresets();
        setSelectedPresetId(presets.isEmpty() ? std::nullopt : std::optional<QUuid>(presets.first().id));
    }
    post(Notifications::appSettingsDidChange);
    post(Notifications::enhancementToggleChanged);
}

void AIEnhancementService::setUseClipboardContext(bool on) {
    m_useClipboardContext = on;
    m_defaults.set(settings::useClipboardContext, on);
}

void AIEnhancementService::setUseScreenCaptureContext(bool on) {
    m_useScreenCaptureContext = on;
    m_defaults.set(settings::useScreenCaptureContext, on);
    post(Notifications::appSettingsDidChange);
}

void AIEnhancementService::setSelectedPresetId(std::optional<QUuid> id) {
    m_selectedPresetId = id;
    if (id) m_defaults.set(settings::selectedPresetId, canonicalUuidText(*id));
    else m_defaults.removeObject(settings::selectedPresetId);
    post(Notifications::appSettingsDidChange);
    post(Notifications::promptSelectionChanged);
}

void AIEnhancementService::loadSelectedPreset() {
    // Only the current key: an older "selectedPromptId" names a prompt of an earlier
    // version, which the preset migration maps to its preset before this is read again.
    if (const std::optional<QString> stored = m_defaults.stringValue(settings::selectedPresetId))
        setSelectedPresetId(parseUuid(*stored));
}

void AIEnhancementService::setAssistantTriggerWords(const QStringList& words) {
    m_assistantTriggerWords = words;
    m_defaults.set(settings::assistantTriggerWords, words);
}

bool AIEnhancementService::isConfigured() const {
    // The system's on-device language model does not exist on Linux.
    if (m_source.selectedTarget().backend == EnhancementBackend::appleFoundationModel) return false;
    return m_source.isAPIKeyValid();
}

QString AIEnhancementService::currentModel() const { return m_source.selectedTarget().model; }

QString AIEnhancementService::providerDisplayName() const { return m_source.selectedTarget().providerDisplayName; }

void AIEnhancementService::handleAPIKeyChange() {
    QTimer::singleShot(0, this, [this] {
        Q_EMIT changed();
        if (!m_source.isAPIKeyValid()) setEnhancementEnabled(false);
    });
}

// MARK: presets

QList<RewritePreset> AIEnhancementService::fetchAllPresets() const {
    QList<RewritePreset> presets = m_store.rewritePresets();
    if (presets.size() > kPresetFetchLimit) presets.resize(kPresetFetchLimit);
    return presets;
}

std::optional<RewritePreset> AIEnhancementService::fetchPreset(const QUuid& id) const {
    return m_store.rewritePreset(id);
}

RewritePreset AIEnhancementService::addPreset(const QString& name, const QString& icon, const QString& category,
                                              const QString& systemPrompt, bool useSystemTemplate,
                                              bool wrapInTranscriptTags, const QString& presetDescription) {
    const QList<RewritePreset> presets = fetchAllPresets();
    qint64 sortOrder = 1;
    if (!presets.isEmpty()) {
        qint64 highest = presets.first().sortOrder;
        for (const RewritePreset& p : presets) highest = std::max(highest, p.sortOrder);
        sortOrder = highest + 1;
    }
    RewritePreset preset;
    preset.name = name;
    preset.icon = icon;
    preset.category = category;
    preset.systemPrompt = systemPrompt;
    preset.useSystemTemplate = useSystemTemplate;
    preset.wrapInTranscriptTags = wrapInTranscriptTags;
    preset.presetDescription = presetDescription;
    preset.sortOrder = sortOrder;
    if (!m_store.insert(preset))
        aiEnhancementServiceLog().error(QStringLiteral("Failed to save preset: %1").arg(m_store.lastError()));
    Q_EMIT changed();
    return preset;
}

void AIEnhancementService::deletePreset(const RewritePreset& preset) {
    const bool wasSelected = m_selectedPresetId == preset.id;
    if (!m_store.remove(preset))
        aiEnhancementServiceLog().error(QStringLiteral("Failed to delete preset: %1").arg(m_store.lastError()));
    if (wasSelected) {
        const QList<RewritePreset> presets = fetchAllPresets();
        setSelectedPresetId(presets.isEmpty() ? std::nullopt : std::optional<QUuid>(presets.first().id));
    }
    Q_EMIT changed();
}

void AIEnhancementService::validateSelectedPreset() {
    const QList<RewritePreset> presets = fetchAllPresets();
    if (!m_isEnhancementEnabled) return;
    if (m_selectedPresetId && std::any_of(presets.begin(), presets.end(),
                                          [&](const RewritePreset& p) { return p.id == *m_selectedPresetId; }))
        return;
    setSelectedPresetId(presets.isEmpty() ? std::nullopt : std::optional<QUuid>(presets.first().id));
}

std::optional<DictationEnhancement::TriggerMatch> AIEnhancementService::detectAssistantTrigger(
    const QString& text) const {
    const auto match = TriggerWords::detectAndStripTriggerWord(text, m_assistantTriggerWords);
    if (!match) return std::nullopt;
    return TriggerMatch{match->word, match->processedText};
}

// MARK: context

void AIEnhancementService::captureClipboardContext() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data && data->hasText()) m_lastCapturedClipboard = data->text();
    else m_lastCapturedClipboard.reset();
}

QCoro::Task<void> AIEnhancementService::captureScreenContext() {
    if (!m_windowTextCapture || !m_screenCaptureAccess || !m_screenCaptureAccess()) co_return;
    // A capture while one runs returns at once; the running one is not disturbed.
    if (m_isCapturingWindow) co_return;
    m_isCapturingWindow = true;
    QPointer<AIEnhancementService> self(this);
    auto capturing = m_windowTextCapture();
    std::optional<QString> text;
    try {
        text = co_await std::move(capturing);
    } catch (const std::exception& error) {
        aiEnhancementServiceLog().error(
            QStringLiteral("Window capture failed: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!self) co_return;
    m_isCapturingWindow = false;
    if (text) {
        m_lastCapturedWindowText = text;
        Q_EMIT changed();
    }
}

void AIEnhancementService::clearCapturedContext() {
    m_lastCapturedClipboard.reset();
    m_screenCaptureService.clearLastCapturedText();
    m_lastCapturedWindowText.reset();
}

// MARK: prompts

QCoro::Task<QString> AIEnhancementService::buildSystemMessage() {
    EnhancementPrompts::Context context;
    if (m_selectedTextReader) {
        QPointer<AIEnhancementService> self(this);
        auto reading = m_selectedTextReader();
        std::optional<QString> selected = co_await std::move(reading);
        if (!self) co_return QString();
        context.selectedText = selected;
    }
    if (m_useClipboardContext) context.clipboard = m_lastCapturedClipboard;
    if (m_useScreenCaptureContext) context.windowText = m_lastCapturedWindowText;
    context.vocabulary = customVocabularyText(m_store);

    QString head;
    if (m_selectedPresetId == PresetIds::assistant) {
        head = EnhancementPrompts::assistantInstructions();
    } else {
        std::optional<RewritePreset> preset = m_selectedPresetId ? fetchPreset(*m_selectedPresetId) : std::nullopt;
        if (!preset) preset = fetchPreset(PresetIds::regular);
        // Without even the default preset the template goes out with no preset prompt.
        head = preset ? EnhancementPrompts::presetHead(*preset) : EnhancementPrompts::fillTemplate(QString());
    }
    co_return head + EnhancementPrompts::contextBlocks(context);
}

QString AIEnhancementService::buildPresetSystemMessage(const RewritePreset& preset) const {
    return EnhancementPrompts::presetHead(preset) +
           EnhancementPrompts::vocabularyBlock(customVocabularyText(m_store), true);
}

// MARK: requests

QCoro::Task<EnhancementResult> AIEnhancementService::enhance(QString text, CancellationToken token) {
    QElapsedTimer timer;
    timer.start();
    std::optional<QString> presetName;
    if (m_selectedPresetId)
        if (const auto preset = fetchPreset(*m_selectedPresetId)) presetName = preset->name;
    auto requesting = makeRequestWithRetry(text, std::nullopt, token);
    QString answer = co_await std::move(requesting);
    co_return EnhancementResult{answer, timer.elapsed() / 1000.0, presetName};
}

QCoro::Task<EnhancementResult> AIEnhancementService::enhanceWithPreset(QString text, RewritePreset preset,
                                                                       std::optional<EnhancementTarget> override,
                                                                       CancellationToken token) {
    QElapsedTimer timer;
    timer.start();
    PresetRequest request{buildPresetSystemMessage(preset), preset.wrapInTranscriptTags, std::move(override)};
    auto requesting = makeRequestWithRetry(text, std::move(request), token);
    QString answer = co_await std::move(requesting);
    co_return EnhancementResult{answer, timer.elapsed() / 1000.0, std::nullopt};
}

QCoro::Task<EnhancementResult> AIEnhancementService::enhanceWithPreset(QString text, RewritePreset preset,
                                                                       AIProviderOverride override,
                                                                       CancellationToken token) {
    auto requesting = enhanceWithPreset(std::move(text), std::move(preset), overrideTarget(override), token);
    co_return co_await std::move(requesting);
}

QCoro::Task<QString> AIEnhancementService::makeRequestWithRetry(QString text, std::optional<PresetRequest> preset,
                                                                CancellationToken token) {
    const int attempts = maxAttempts;
    int retry = 0;
    int delayMs = firstRetryDelayMs;
    QPointer<AIEnhancementService> self(this);
    for (;;) {
        QString systemMessage;
        bool wrap = true;
        std::optional<EnhancementTarget> override;
        if (preset) {
            systemMessage = preset->systemMessage;
            wrap = preset->wrapInTranscriptTags;
            override = preset->override;
        } else {
            // Built anew for every attempt: the selection and the context may have changed.
            auto building = buildSystemMessage();
            systemMessage = co_await std::move(building);
            if (!self || token.isCancelled()) throw AIEnhancementError::cancelled();
            if (m_selectedPresetId)
                if (const auto selected = fetchPreset(*m_selectedPresetId)) wrap = selected->wrapInTranscriptTags;
        }

        std::optional<AIEnhancementError> failure;
        try {
            auto performing = performRequest(text, systemMessage, wrap, override, token);
            QString answer = co_await std::move(performing);
            co_return answer;
        } catch (const AIEnhancementError& error) {
            if (!error.isRetryableCase() && !error.isRetryableTransport()) throw;
            failure = error;
        }
        if (!self) throw AIEnhancementError::cancelled();
        const bool transport = failure->isRetryableTransport();
        if (retry + 1 >= attempts) {
            if (!preset)
                aiEnhancementServiceLog().error(
                    transport ? QStringLiteral("Request failed after %1 retries with network error.").arg(attempts)
                              : QStringLiteral("Request failed after %1 retries.").arg(attempts));
            if (transport) throw AIEnhancementError::networkError();
            throw *failure;
        }
        if (!transport || !preset)
            aiEnhancementServiceLog().error(
                (transport ? QStringLiteral("Request failed with network error, retrying in %1s... (Attempt %2/%3)")
                           : QStringLiteral("Request failed, retrying in %1s... (Attempt %2/%3)"))
                    .arg(seconds(delayMs))
                    .arg(retry + 1)
                    .arg(attempts));
        auto waiting = m_requestClock.sleep(delayMs, token);
        const bool waited = co_await std::move(waiting);
        if (!waited || !self) throw AIEnhancementError::cancelled();
        delayMs *= 2;
        ++retry;
    }
}

QCoro::Task<QString> AIEnhancementService::performRequest(QString text, QString systemMessage, bool wrap,
                                                          std::optional<EnhancementTarget> override,
                                                          CancellationToken token) {
    if (token.isCancelled()) throw AIEnhancementError::cancelled();
    const EnhancementTarget target = override ? *override : m_source.selectedTarget();
    if (!override && !isConfigured()) throw AIEnhancementError::notConfigured();
    if (text.isEmpty()) co_return QString();

    const QString userMessage = EnhancementPrompts::userMessage(text, wrap);
    m_lastSystemMessageSent = systemMessage;
    m_lastUserMessageSent = userMessage;

    switch (target.backend) {
    case EnhancementBackend::appleFoundationModel:
        throw AIEnhancementError::customError(AIEnhancementError::notConfigured().description());
    case EnhancementBackend::ollama:
    case EnhancementBackend::localModel: {
        QString answer;
        try {
            auto running = m_source.runLocal(target.backend, systemMessage, userMessage, token);
            answer = co_await std::move(running);
        } catch (const AIEnhancementError& error) {
            if (error.errorCase() == AIEnhancementError::Case::cancelled) throw;
            throw AIEnhancementError::customError(error.description());
        } catch (const std::exception& error) {
            throw AIEnhancementError::customError(QString::fromUtf8(error.what()));
        }
        if (token.isCancelled()) throw AIEnhancementError::cancelled();
        co_return filterModelOutput(answer);
    }
    case EnhancementBackend::anthropicMessages:
    case EnhancementBackend::chatCompletions: break;
    }

    auto waiting = waitForRateLimit(token);
    co_await std::move(waiting);
    ChatRequest request;
    request.format = target.backend == EnhancementBackend::anthropicMessages ? ChatWireFormat::anthropicMessages
                                                                             : ChatWireFormat::chatCompletions;
    request.endpoint = target.endpoint;
    request.model = target.model;
    request.apiKey = target.apiKey;
    request.systemMessage = systemMessage;
    request.userMessage = userMessage;
    auto sending = sendChatRequest(std::move(request), token);
    QString answer = co_await std::move(sending);
    co_return answer;
}

QCoro::Task<void> AIEnhancementService::waitForRateLimit(CancellationToken token) {
    // The start is reserved before the wait, so that calls waiting at the same time
    // are spaced as well.
    const qint64 now = m_requestClock.now();
    const std::optional<qint64> previous = m_lastRequestTime;
    const qint64 start = previous && now - *previous < rateLimitIntervalMs ? *previous + rateLimitIntervalMs : now;
    m_lastRequestTime = start;
    if (start <= now) co_return;
    QPointer<AIEnhancementService> self(this);
    auto sleeping = m_requestClock.sleep(static_cast<int>(start - now), token);
    const bool waited = co_await std::move(sleeping);
    if (!self) throw AIEnhancementError::cancelled();
    if (!waited) {
        if (m_lastRequestTime == start) m_lastRequestTime = previous;
        throw AIEnhancementError::cancelled();
    }
}

}  // namespace quillsong
