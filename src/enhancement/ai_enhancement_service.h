#pragma once
// The entry point of AI enhancement: the persisted switches and the preset
// selection, the preset store operations, the captured context, the prompt assembly
// and the request path with its retries, rate limit and back-end routing.
// Main thread.
#include "dictation/dictation_seams.h"
#include "enhancement/ai_service_model_source.h"
#include "enhancement/enhancement_error.h"
#include "enhancement/enhancement_target.h"
#include "enhancement/screen_capture_service.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillsong {

class AIService;
class DataStore;
class UserDefaults;

// "Important Vocabulary: " and the user's words in ascending order, joined by ", ";
// empty when there are none.
QString customVocabularyText(const DataStore& store);

class AIEnhancementService : public QObject, public DictationEnhancement {
    Q_OBJECT
public:
    static constexpr int baseTimeoutMs = 30000;
    static constexpr int rateLimitIntervalMs = 1000;
    static constexpr int maxAttempts = 3;
    static constexpr int firstRetryDelayMs = 1000;

    // Context readers: the text selected in the focused application, and a capture
    // of the frontmost window's text (nothing when it fails or finds no window).
    using TextReader = std::function<QCoro::Task<std::optional<QString>>()>;

    // The application's service: the shared AI service and the standard settings.
    AIEnhancementService(AIService& aiService, DataStore& store, QObject* parent = nullptr);
    AIEnhancementService(EnhancementModelSource& source, DataStore& store, UserDefaults& defaults,
                         QObject* parent = nullptr);
    ~AIEnhancementService() override;

    // DictationEnhancement
    bool isConfigured() const override;
    bool isEnhancementEnabled() const override { return m_isEnhancementEnabled; }
    void setEnhancementEnabled(bool enabled) override;
    std::optional<QUuid> selectedPresetId() const override { return m_selectedPresetId; }
    void setSelectedPresetId(std::optional<QUuid> id) override;
    QList<RewritePreset> fetchAllPresets() const override;
    std::optional<RewritePreset> fetchPreset(const QUuid& id) const override;
    QCoro::Task<EnhancementResult> enhance(QString text, CancellationToken token = {}) override;
    std::optional<QString> lastSystemMessageSent() const override { return m_lastSystemMessageSent; }
    std::optional<QString> lastUserMessageSent() const override { return m_lastUserMessageSent; }
    QString currentModel() const override;
    QString providerDisplayName() const override;
    void captureClipboardContext() override;
    QCoro::Task<void> captureScreenContext() override;
    void clearCapturedContext() override;
    std::optional<TriggerMatch> detectAssistantTrigger(const QString& text) const override;

    bool useClipboardContext() const { return m_useClipboardContext; }
    void setUseClipboardContext(bool on);
    bool useScreenCaptureContext() const { return m_useScreenCaptureContext; }
    void setUseScreenCaptureContext(bool on);
    const QStringList& assistantTriggerWords() const { return m_assistantTriggerWords; }
    void setAssistantTriggerWords(const QStringList& words);
    std::optional<QString> lastCapturedClipboard() const { return m_lastCapturedClipboard; }
    std::optional<QString> lastCapturedWindowText() const { return m_lastCapturedWindowText; }

    // A further rewrite with `preset` (its prompt and the vocabulary only, no other
    // context), optionally at another provider than the selected one. The result
    // carries no preset name.
    QCoro::Task<EnhancementResult> enhanceWithPreset(QString text, RewritePreset preset,
                                                     std::optional<EnhancementTarget> override = std::nullopt,
                                                     CancellationToken token = {});
    QCoro::Task<EnhancementResult> enhanceWithPreset(QString text, RewritePreset preset, AIProviderOverride override,
                                                     CancellationToken token = {});

    // The system messages of enhance() and enhanceWithPreset().
    QCoro::Task<QString> buildSystemMessage();
    QString buildPresetSystemMessage(const RewritePreset& preset) const;

    RewritePreset addPreset(const QString& name, const QString& icon, const QString& category,
                            const QString& systemPrompt, bool useSystemTemplate, bool wrapInTranscriptTags,
                            const QString& presetDescription);
    void deletePreset(const RewritePreset& preset);
    void selectPreset(const RewritePreset& preset) { setSelectedPresetId(preset.id); }
    // Reads the stored selection ("selectedPresetId") again, after the migrations.
    void loadSelectedPreset();
    // Repairs a selection that names no stored preset while enhancement is on.
    void validateSelectedPreset();

    ScreenCaptureService& screenCaptureService() { return m_screenCaptureService; }

    // The readers default to the focused application's selection and the capture of
    // the frontmost window.
    void setSelectedTextReader(TextReader reader) { m_selectedTextReader = std::move(reader); }
    void setWindowTextCapture(TextReader capture) { m_windowTextCapture = std::move(capture); }
    // Whether screen capture is allowed now (checked without asking).
    void setScreenCaptureAccess(std::function<bool()> check) { m_screenCaptureAccess = std::move(check); }

    // The time the rate limit reserves request starts on (ms) and the cancellable wait
    // before a start or a retry (false when cancelled). Defaults to a monotonic clock
    // and timers; tests put in a clock they move by hand.
    struct RequestClock {
        std::function<qint64()> now;
        std::function<QCoro::Task<bool>(int ms, CancellationToken token)> sleep;
    };
    void setRequestClock(RequestClock clock) { m_requestClock = std::move(clock); }

Q_SIGNALS:
    // Presets, key state or captured context changed.
    void changed();

private:
    struct PresetRequest {
        QString systemMessage;
        bool wrapInTranscriptTags = true;
        std::optional<EnhancementTarget> override;
    };
    QCoro::Task<QString> makeRequestWithRetry(QString text, std::optional<PresetRequest> preset,
                                              CancellationToken token);
    QCoro::Task<QString> performRequest(QString text, QString systemMessage, bool wrap,
                                        std::optional<EnhancementTarget> override, CancellationToken token);
    QCoro::Task<void> waitForRateLimit(CancellationToken token);
    void handleAPIKeyChange();

    std::unique_ptr<EnhancementModelSource> m_ownedSource;
    EnhancementModelSource& m_source;
    DataStore& m_store;
    UserDefaults& m_defaults;

    bool m_isEnhancementEnabled = false;
    bool m_useClipboardContext = false;
    bool m_useScreenCaptureContext = false;
    std::optional<QUuid> m_selectedPresetId;
    QStringList m_assistantTriggerWords;
    std::optional<QString> m_lastSystemMessageSent;
    std::optional<QString> m_lastUserMessageSent;
    std::optional<QString> m_lastCapturedClipboard;
    std::optional<QString> m_lastCapturedWindowText;
    bool m_isCapturingWindow = false;

    QElapsedTimer m_clock;
    RequestClock m_requestClock;
    std::optional<qint64> m_lastRequestTime;  // on m_requestClock, ms

    ScreenCaptureService m_screenCaptureService;
    TextReader m_selectedTextReader;
    TextReader m_windowTextCapture;
    std::function<bool()> m_screenCaptureAccess;
};

}  // namespace quillsong
