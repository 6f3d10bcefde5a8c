#pragma once
// What the dictation controller uses of the services around it that live in other
// subsystems: AI enhancement, Power Mode application and the insertion of the final
// text. Each is a small interface; the controller runs with the defaults below until
// start-up installs the real services.
#include "input/cursor_paster.h"
#include "model/records/rewrite_preset.h"
#include "platform/async/cancellation.h"
#include "platform/atspi/accessibility_text_reader.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace quillsong {

class UserDefaults;

// What one enhancement returned.
struct EnhancementResult {
    QString text;
    double duration = 0;                // seconds the request took
    std::optional<QString> presetName;  // the preset selected when it started
};

// A failed enhancement (after the service's own retries).
class EnhancementError : public std::exception {
public:
    explicit EnhancementError(QString description)
        : m_description(std::move(description)), m_what(m_description.toUtf8()) {}
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The controller's view of the AI enhancement service (AIEnhancementService and its
// AIService). Main thread.
class DictationEnhancement {
public:
    virtual ~DictationEnhancement() = default;

    // Whether enhancement can run now (provider reachable with a valid key).
    virtual bool isConfigured() const = 0;
    virtual bool isEnhancementEnabled() const = 0;
    virtual void setEnhancementEnabled(bool enabled) = 0;
    virtual std::optional<QUuid> selectedPresetId() const = 0;
    virtual void setSelectedPresetId(std::optional<QUuid> id) = 0;
    virtual QList<RewritePreset> fetchAllPresets() const = 0;
    virtual std::optional<RewritePreset> fetchPreset(const QUuid& id) const = 0;

    // Rewrites `text` with the selected preset; throws EnhancementError.
    virtual QCoro::Task<EnhancementResult> enhance(QString text, CancellationToken token) = 0;
    virtual std::optional<QString> lastSystemMessageSent() const = 0;
    virtual std::optional<QString> lastUserMessageSent() const = 0;
    // AIService.currentModel and the selected provider's display name.
    virtual QString currentModel() const = 0;
    virtual QString providerDisplayName() const = 0;

    // The clipboard and frontmost-window text for the next enhancement, and their
    // release when the recorder is dismissed.
    virtual void captureClipboardContext() = 0;
    virtual QCoro::Task<void> captureScreenContext() = 0;
    virtual void clearCapturedContext() = 0;

    // An assistant trigger word in `text`: the word and the text without it.
    struct TriggerMatch {
        QString word;
        QString processedText;
    };
    virtual std::optional<TriggerMatch> detectAssistantTrigger(const QString& text) const = 0;
};

// The active Power Mode as the dictation records it.
struct ActivePowerMode {
    QUuid id;
    QString name;
    QString emoji;
    bool isAutoSendEnabled = false;
};

// The controller's view of the Power Mode engine (ActiveWindowService,
// PowerModeManager.activeConfiguration).
class DictationPowerMode {
public:
    virtual ~DictationPowerMode() = default;
    // Applies the mode with `powerModeId`, else the one matching the frontmost
    // application; may change the controller's current model. Cannot fail.
    virtual QCoro::Task<void> applyConfigurationForCurrentApp(std::optional<QUuid> powerModeId) = 0;
    virtual std::optional<ActivePowerMode> activeConfiguration() const = 0;
    // Takes the frontmost application now, before anything of ours is shown; the next
    // applyConfigurationForCurrentApp uses it.
    virtual void noteFrontmostApplication() {}
};

// No Power Mode configured: nothing is applied and none is active.
class NoPowerMode final : public DictationPowerMode {
public:
    QCoro::Task<void> applyConfigurationForCurrentApp(std::optional<QUuid>) override { co_return; }
    std::optional<ActivePowerMode> activeConfiguration() const override { return std::nullopt; }
};

// Where the final text goes: the text around the cursor, the paste, the auto-send key.
class InsertionSink {
public:
    virtual ~InsertionSink() = default;
    virtual std::optional<AccessibilityTextReader::CursorContext> readCursorContext() = 0;
    virtual void pasteAtCursor(const QString& text, CursorPaster::Clipboard after) = 0;
    virtual void pressReturn() = 0;
    // A paste is scheduled: what it needs may be read now, while the delay runs.
    virtual void preparePaste() {}
};

// AT-SPI for the context, the clipboard and XTest for the paste and the Return key,
// with the paste settings of `defaults`.
class CursorInsertionSink final : public InsertionSink {
public:
    CursorInsertionSink(UserDefaults& defaults, ToastPresenter& toasts) : m_defaults(defaults), m_toasts(toasts) {}
    std::optional<AccessibilityTextReader::CursorContext> readCursorContext() override;
    void pasteAtCursor(const QString& text, CursorPaster::Clipboard after) override;
    void pressReturn() override;
    void preparePaste() override;

private:
    UserDefaults& m_defaults;
    ToastPresenter& m_toasts;
};

}  // namespace quillsong
