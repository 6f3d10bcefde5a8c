#include "enhancement/enhancement_fixture.h"

#include "model/ai_provider.h"
#include "support/rigs.h"
#include "support/waits.h"
#include "ui/history/history_services.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_history_view.h"

#include <QPushButton>
#include <QTest>

namespace quillsong::test {
namespace {

TEST(HistoryEnhancement, AVariationComesFromTheSelectedLanguageModel) {
    ASSERT_TRUE(requireRig(Rig::SecretService));
    EnhancementFixture f;
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("Polished words.")), "application/json");
    });
    const RewritePreset preset = f.addPreset(QStringLiteral("Mine"), QStringLiteral("Polish it."));
    Transcription entry;
    entry.text = QStringLiteral("uh raw words");
    ASSERT_TRUE(f.store->insert(entry));

    HistoryActions actions;
    useEnhancementForVariations(actions, *f.service);
    ASSERT_TRUE(actions.isAIConfigured());
    TranscriptionHistoryView view(*f.store, nullptr, actions);
    view.selectTranscription(view.displayedTranscriptions().first());
    TranscriptionDetailView* detail = view.detailView();
    detail->generateVariation(preset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->generatingPresetId(); }, kEventWaitMs));

    ASSERT_EQ(f.server.requestCount(), 1u);
    EXPECT_TRUE(f.server.lastRequest().body.contains("uh raw words"));
    const auto variations = f.store->variations(entry);
    ASSERT_EQ(variations.size(), 1);
    EXPECT_EQ(variations.first().text, QStringLiteral("Polished words."));
    EXPECT_EQ(variations.first().presetDisplayName, QStringLiteral("Mine"));
    EXPECT_EQ(variations.first().aiModelName, QStringLiteral("test-model"));
    EXPECT_TRUE(variations.first().aiRequestSystemMessage.has_value());
    EXPECT_EQ(f.store->transcription(entry.id)->enhancedText, QStringLiteral("Polished words."));
    EXPECT_EQ(detail->currentText(), QStringLiteral("Polished words."));

    // A failing model stores nothing new.
    f.server.handle("POST", "/v1/chat/completions",
                    [](const HttpRequestRecord&, httplib::Response& res) { res.status = 400; });
    detail->rerunSelectedChip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->generatingPresetId(); }, kEventWaitMs));
    EXPECT_EQ(f.store->variations(entry).first().text, QStringLiteral("Polished words."));
}

// With the mode picker, the chosen mode decides: its provider and model make the variation
// (its key may be missing), and a mode without a complete AI setup offers the Modes page.
TEST(HistoryEnhancement, TheChosenModesProviderAndModelMakeTheVariation) {
    ASSERT_TRUE(requireRig(Rig::SecretService));
    EnhancementFixture f;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(aiProviderBaseURLSettingKey(AIProvider::openAI), f.server.baseUrl());
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("From the mode.")), "application/json");
    });
    const RewritePreset preset = f.addPreset(QStringLiteral("Mine"), QStringLiteral("Polish it."));
    Transcription entry;
    entry.text = QStringLiteral("raw words");
    PowerModeConfig complete;
    complete.id = QUuid::createUuid();
    complete.name = QStringLiteral("Writing");
    complete.isAIEnhancementEnabled = true;
    complete.selectedAIProvider = QStringLiteral("OpenAI");  // no key stored for it
    complete.selectedAIModel = QStringLiteral("gpt-mode");
    entry.powerModeId = complete.id.toString(QUuid::WithoutBraces);
    ASSERT_TRUE(f.store->insert(entry));
    PowerModeConfig unknownProvider = complete, noModel = complete, aiOff = complete;
    unknownProvider.selectedAIProvider = QStringLiteral("Nowhere AI");
    noModel.selectedAIModel.reset();
    aiOff.isAIEnhancementEnabled = false;

    PowerModeConfig shown = complete;
    int modePagesOpened = 0;
    HistoryActions actions;
    useEnhancementForVariations(actions, *f.service);
    actions.powerModes = [&] { return QList<PowerModeConfig>{shown}; };
    actions.modeAIOverride = [&](const PowerModeConfig& mode) { return modeAIOverride(mode, f.keys, defaults); };
    actions.openModeSettings = [&] { ++modePagesOpened; };
    const struct {
        const char* name;
        PowerModeConfig mode;
        bool configured;
    } cases[] = {{"unknown provider", unknownProvider, false},
                 {"no model", noModel, false},
                 {"AI processing off", aiOff, false},
                 {"complete without a key", complete, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown = c.mode;
        TranscriptionDetailView detail(*f.store, entry, actions);
        EXPECT_EQ(detail.isAIConfigured(), c.configured);
        EXPECT_EQ(detail.findChild<QPushButton*>(QStringLiteral("chip:add"))->isEnabled(), c.configured);
        if (c.configured) {
            ASSERT_TRUE(detail.modeAIOverride());
            EXPECT_EQ(detail.modeAIOverride()->apiKey, QString());
            detail.generateVariation(preset);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !detail.generatingPresetId(); }, kEventWaitMs));
            ASSERT_EQ(f.server.requestCount(), 1u);
            EXPECT_TRUE(f.server.lastRequest().body.contains("gpt-mode")) << "the mode's model, not test-model";
            ASSERT_EQ(f.store->variations(entry).size(), 1);
            EXPECT_EQ(f.store->variations(entry).first().aiModelName, QStringLiteral("gpt-mode"));
        } else {
            detail.openAIPopover();
            auto* open = detail.findChild<QPushButton*>(QStringLiteral("openModeSettingsButton"));
            ASSERT_TRUE(open);
            EXPECT_EQ(open->text(), QStringLiteral("Open Mode Settings"));
            open->click();
        }
    }
    EXPECT_EQ(modePagesOpened, 3);
}

}  // namespace
}  // namespace quillsong::test
