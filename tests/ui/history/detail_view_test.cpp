#include "history_fixture.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"

#include "ui/history/ai_sparkles_button.h"
#include "ui/history/transcription_detail_view.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace quillsong::test {
namespace {

using Done = std::function<void(const std::optional<GeneratedVariation>&)>;

class HistoryDetail : public HistoryStoreTest {
protected:
    void SetUp() override {
        HistoryStoreTest::SetUp();
        ASSERT_TRUE(store->insert(email));
        withAudio = add(QStringLiteral("spoken words"), 1);
        makeRecording(QStringLiteral("one.wav"));
        withAudio.audioFileName = QStringLiteral("one.wav");
        ASSERT_TRUE(store->save(withAudio));
        TranscriptionVariation v;
        v.presetId = email.variationPresetId();
        v.presetDisplayName = email.name;
        v.text = QStringLiteral("Dear team, spoken words.");
        ASSERT_TRUE(store->addVariation(withAudio, v));
        withoutAudio = add(QStringLiteral("no recording"), 2);

        actions.retranscribe = [this](const Transcription&, const std::optional<PowerModeConfig>&,
                                      std::function<void(const QString&)> done) {
            pendingRetranscription = std::move(done);
        };
        actions.generateVariation = [this](const Transcription&, const RewritePreset&,
                                           const std::optional<AIProviderOverride>&, CancellationToken token,
                                           Done done) {
            generationToken = token;
            pendingGeneration = std::move(done);
        };
        actions.isAIConfigured = [this] { return aiConfigured; };
        actions.openModeSettings = [this] { ++modeSettingsOpened; };
    }

    std::unique_ptr<TranscriptionDetailView> detailFor(const Transcription& t) {
        auto view = std::make_unique<TranscriptionDetailView>(*store, *store->transcription(t.id), actions);
        view->resize(700, 500);
        view->show();
        return view;
    }

    RewritePreset email = [] {
        RewritePreset p;
        p.name = QStringLiteral("Email");
        p.icon = QStringLiteral("envelope.fill");
        return p;
    }();
    Transcription withAudio, withoutAudio;
    HistoryActions actions;
    bool aiConfigured = true;
    int modeSettingsOpened = 0;
    std::function<void(const QString&)> pendingRetranscription;
    Done pendingGeneration;
    std::optional<CancellationToken> generationToken;
};

struct Controls {
    bool rerun, ai, copy, plus, rerunBusy;
    QString rerunHelp;
    bool operator==(const Controls&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Controls& c) {
    return out << "rerun " << c.rerun << " ai " << c.ai << " copy " << c.copy << " plus " << c.plus << " busy "
               << c.rerunBusy << " help " << c.rerunHelp.toStdString();
}

Controls controlsOf(TranscriptionDetailView& view) {
    auto* rerun = view.findChild<QPushButton*>(QStringLiteral("rerunButton"));
    return {rerun->isEnabled(),
            view.findChild<AISparklesButton*>(QStringLiteral("aiButton"))->isEnabled(),
            view.findChild<QPushButton*>(QStringLiteral("copyButton"))->isEnabled(),
            view.findChild<QPushButton*>(QStringLiteral("chip:add"))->isEnabled(),
            view.findChild<QWidget*>(QStringLiteral("rerunProgress"))->isVisibleTo(&view),
            rerun->toolTip()};
}

TEST_F(HistoryDetail, ControlsFollowTheEnablingRulesOfEachState) {
    const QString variation = email.variationPresetId();
    const QString original = TranscriptionDetailView::originalChip;
    const QString retranscribe = QStringLiteral("Retranscribe audio"),
                  regenerate = QStringLiteral("Regenerate variation");
    const struct {
        const char* state;
        bool audio;
        QString chip;
        bool retranscribing;
        std::optional<QString> generating;  // the chip whose variation is being made
        bool configured;
        Controls expected;
    } cases[] = {
        {"original, idle", true, original, false, {}, true, {true, true, true, true, false, retranscribe}},
        {"original, no recording",
         false,
         original,
         false,
         {},
         true,
         {false, true, true, true, false, QStringLiteral("No audio file")}},
        {"original, re-transcribing", true, original, true, {}, true, {false, true, true, true, true, retranscribe}},
        {"variation, idle", true, variation, false, {}, true, {true, true, true, true, false, regenerate}},
        {"variation, re-transcribing", true, variation, true, {}, true, {true, true, true, true, false, regenerate}},
        {"variation, generating it",
         true,
         variation,
         false,
         variation,
         true,
         {false, false, false, false, true, regenerate}},
        {"original, generating another chip",
         true,
         original,
         false,
         variation,
         true,
         {false, false, true, false, false, retranscribe}},
        {"original without recording, generating",
         false,
         original,
         false,
         variation,
         true,
         {false, false, true, false, false, QStringLiteral("No audio file")}},
        {"variation, AI not set up", true, variation, false, {}, false, {true, true, true, false, false, regenerate}},
    };
    for (const auto& c : cases) {
        aiConfigured = c.configured;
        auto view = detailFor(c.audio ? withAudio : withoutAudio);
        if (c.retranscribing) {
            view->selectChip(original);
            view->rerunSelectedChip();
            ASSERT_TRUE(view->isRetranscribing()) << c.state;
        }
        if (c.generating) view->generateVariation(email);
        view->selectChip(c.chip);
        EXPECT_EQ(controlsOf(*view), c.expected) << c.state;
        EXPECT_EQ(view->findChild<AISparklesButton*>()->isConfigured(), c.configured) << c.state;
        pendingRetranscription = nullptr;
        pendingGeneration = nullptr;
    }
}

TEST_F(HistoryDetail, ALongGenerationOffersCancelAndACancelledOneKeepsNothing) {
    TranscriptionDetailView::cancelButtonDelayMs = 200;
    auto view = detailFor(withoutAudio);
    RewritePreset tweet;
    tweet.name = QStringLiteral("Tweet");
    ASSERT_TRUE(store->insert(tweet));
    view->generateVariation(tweet);
    auto* placeholder = view->findChild<QWidget*>(QStringLiteral("generatingPlaceholder"));
    auto* cancel = view->findChild<QPushButton*>(QStringLiteral("cancelGenerationButton"));
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancel->isVisible(); }, 30000));
    saveScreenshot(view.get(), QStringLiteral("history-detail-generating"));

    cancel->click();
    ASSERT_TRUE(generationToken && generationToken->isCancelled());
    EXPECT_FALSE(view->generatingPresetId());
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_TRUE(view->findChild<QPushButton*>(QStringLiteral("copyButton"))->isEnabled());
    // The chip stays on the preset that has no variation: the transcript shows.
    EXPECT_EQ(view->selectedChipId(), tweet.variationPresetId());
    EXPECT_EQ(view->currentText(), QStringLiteral("no recording"));
    // An answer that still arrives is not stored.
    pendingGeneration(GeneratedVariation{QStringLiteral("late"), QStringLiteral("m"), QStringLiteral("p"), 1, {}, {}});
    EXPECT_TRUE(store->variations(withoutAudio).isEmpty());
    EXPECT_FALSE(store->transcription(withoutAudio.id)->enhancedText.has_value());

    // A generation that ends before the delay never shows Cancel.
    TranscriptionDetailView::cancelButtonDelayMs = 5000;
    view->generateVariation(tweet);
    pendingGeneration(
        GeneratedVariation{QStringLiteral("Short tweet"), QStringLiteral("m"), QStringLiteral("p"), 1, {}, {}});
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(view->currentText(), QStringLiteral("Short tweet"));
}

TEST_F(HistoryDetail, AIButtonExplainsWhenNotSetUpAndOpensTheModes) {
    aiConfigured = false;
    auto view = detailFor(withAudio);
    auto* ai = view->findChild<AISparklesButton*>(QStringLiteral("aiButton"));
    EXPECT_FALSE(ai->isConfigured());
    EXPECT_FALSE(ai->isAnimating());  // the grey capsule does not animate
    EXPECT_EQ(ai->toolTip(), QStringLiteral("AI Processing"));
    ai->click();
    auto* popover = view->findChild<QFrame*>(QStringLiteral("aiNotConfiguredPopover"));
    ASSERT_TRUE(popover);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QStringList texts;
    for (auto* l : popover->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("AI Processing Not Configured")));
    EXPECT_TRUE(showsEveryTextWhole(popover));  // the wrapped message keeps all its lines
    saveScreenshot(popover, QStringLiteral("history-detail-ai-not-configured"));
    popover->findChild<QPushButton*>(QStringLiteral("openModeSettingsButton"))->click();
    EXPECT_EQ(modeSettingsOpened, 1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !view->findChild<QFrame*>(QStringLiteral("aiNotConfiguredPopover")); }, 30000));
}

// An entry whose AI rewrite failed says why, as plain text; one without a failure says nothing.
TEST_F(HistoryDetail, AFailedRewriteIsShownOnTheEntry) {
    Transcription failed = add(QStringLiteral("raw words"), 3);
    failed.enhancementError = QStringLiteral("AI Processing failed: <b>401</b> Invalid API key");
    ASSERT_TRUE(store->save(failed));
    auto view = detailFor(failed);
    auto* line = view->findChild<QLabel*>(QStringLiteral("enhancementFailure"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisibleTo(view.get()));
    EXPECT_EQ(line->text(), *failed.enhancementError);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->currentText(), QStringLiteral("raw words"));
    saveScreenshot(view.get(), QStringLiteral("history-detail-enhancement-failed"));
    auto plain = detailFor(withAudio);
    EXPECT_FALSE(plain->findChild<QLabel*>(QStringLiteral("enhancementFailure"))->isVisibleTo(plain.get()));
}

TEST_F(HistoryDetail, ConfiguredSparklesAnimateOnlyWhileShownInBothPalettes) {
    auto view = detailFor(withAudio);
    auto* ai = view->findChild<AISparklesButton*>(QStringLiteral("aiButton"));
    ASSERT_TRUE(ai->isConfigured());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(ai->isAnimating());
    const float before = ai->phase();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ai->phase() > before; }, 30000));
    saveScreenshot(view.get(), QStringLiteral("history-detail-light"));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, Qt::white);
    view->setPalette(dark);
    saveScreenshot(ai, QStringLiteral("history-ai-button-dark"));
    view->hide();
    EXPECT_FALSE(ai->isAnimating());

    // The moving points at phase 0.
    const QList<QPointF> points = AISparklesButton::meshPoints(0);
    const QPointF expected[] = {{-0.37, 0.45}, {0.53, 0.24}, {1.45, 0.65}, {0.00, 1.58}, {0.50, 1.19}, {1.45, 1.59}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(points[i].x(), expected[i].x(), 0.01) << i;
        EXPECT_NEAR(points[i].y(), expected[i].y(), 0.01) << i;
    }
}

TEST_F(HistoryDetail, CopyConfirmsInItsButtonAndReRunReportsAFailedSave) {
    auto view = detailFor(withAudio);
    view->selectChip(TranscriptionDetailView::originalChip);
    auto* copy = view->findChild<QPushButton*>(QStringLiteral("copyButton"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("spoken words"));
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copied"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy->toolTip() == QStringLiteral("Copy"); }, 30000));

    view->rerunSelectedChip();
    ASSERT_TRUE(pendingRetranscription);
    pendingRetranscription(QStringLiteral("The new transcription could not be saved: disk I/O error"));
    auto* banner = view->findChild<QLabel*>(QStringLiteral("banner"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), QStringLiteral("The new transcription could not be saved: disk I/O error"));
    saveScreenshot(view.get(), QStringLiteral("history-detail-retranscribe-failed"));
    EXPECT_FALSE(view->isRetranscribing());
}

}  // namespace
}  // namespace quillsong::test
