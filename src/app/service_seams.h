#pragma once
// Stand-ins for the services whose subsystems have not landed yet. Each keeps the
// interface the shell relies on and does nothing visible beyond a log line; the
// application replaces them one by one as the real services arrive.
#include "dictation/dictation_seams.h"
#include "enhancement/ai_service.h"

#include <QObject>
#include <QString>

namespace quillsong {

class DataStore;
class WhisperState;

// The enhancement service: off, not configured, no presets; an enhancement that is
// asked for anyway fails with a clear message.
class AIEnhancementService : public QObject, public DictationEnhancement {
    Q_OBJECT
public:
    AIEnhancementService(AIService& aiService, DataStore& store, QObject* parent = nullptr);
    bool isConfigured() const override { return false; }
    bool isEnhancementEnabled() const override { return false; }
    void setEnhancementEnabled(bool) override {}
    std::optional<QUuid> selectedPresetId() const override { return std::nullopt; }
    void setSelectedPresetId(std::optional<QUuid>) override {}
    QList<RewritePreset> fetchAllPresets() const override { return {}; }
    std::optional<RewritePreset> fetchPreset(const QUuid&) const override { return std::nullopt; }
    QCoro::Task<EnhancementResult> enhance(QString text, CancellationToken token) override;
    std::optional<QString> lastSystemMessageSent() const override { return std::nullopt; }
    std::optional<QString> lastUserMessageSent() const override { return std::nullopt; }
    QString currentModel() const override { return {}; }
    QString providerDisplayName() const override { return {}; }
    void captureClipboardContext() override {}
    QCoro::Task<void> captureScreenContext() override;
    void clearCapturedContext() override {}
    std::optional<TriggerMatch> detectAssistantTrigger(const QString&) const override { return std::nullopt; }
    void validateSelectedPreset() {}

private:
    AIService& m_aiService;
    DataStore& m_store;
};

// Focused-application tracking of the Power Mode engine.
class ActiveWindowService : public QObject {
    Q_OBJECT
public:
    static ActiveWindowService& shared();
    AIEnhancementService* enhancementService = nullptr;
    WhisperState* whisperState = nullptr;
};

}  // namespace quillsong
