#pragma once
// An enhancement service that only keeps the switch and the preset it is given.
#include "dictation/dictation_seams.h"

namespace quillsong::test {

class FakeEnhancement final : public DictationEnhancement {
public:
    bool enabled = false;
    std::optional<QUuid> preset;
    bool isConfigured() const override { return true; }
    bool isEnhancementEnabled() const override { return enabled; }
    void setEnhancementEnabled(bool value) override { enabled = value; }
    std::optional<QUuid> selectedPresetId() const override { return preset; }
    void setSelectedPresetId(std::optional<QUuid> id) override { preset = id; }
    QList<RewritePreset> fetchAllPresets() const override { return {}; }
    std::optional<RewritePreset> fetchPreset(const QUuid&) const override { return std::nullopt; }
    QCoro::Task<EnhancementResult> enhance(QString text, CancellationToken) override {
        co_return EnhancementResult{text, 0, std::nullopt};
    }
    std::optional<QString> lastSystemMessageSent() const override { return std::nullopt; }
    std::optional<QString> lastUserMessageSent() const override { return std::nullopt; }
    QString currentModel() const override { return {}; }
    QString providerDisplayName() const override { return {}; }
    void captureClipboardContext() override {}
    QCoro::Task<void> captureScreenContext() override { co_return; }
    void clearCapturedContext() override {}
    std::optional<TriggerMatch> detectAssistantTrigger(const QString&) const override { return std::nullopt; }
};

}  // namespace quillsong::test
