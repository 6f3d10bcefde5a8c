#include "enhancement/enhancement_fixture.h"

#include "support/rigs.h"
#include "ui/history/history_services.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_history_view.h"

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->generatingPresetId(); }, 20000));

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->generatingPresetId(); }, 30000));
    EXPECT_EQ(f.store->variations(entry).first().text, QStringLiteral("Polished words."));
}

}  // namespace
}  // namespace quillsong::test
