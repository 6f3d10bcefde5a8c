// The history window as a user first sees it: at its default size and place on a
// 1280 x 800 screen, empty, with a list, with an entry's details and with checked rows,
// and the popovers of the detail view opened from there. Every state is saved as a
// screenshot; the checks are the faults a picture shows: cut texts and popovers that
// leave the screen.
#include "history_fixture.h"
#include "support/layout_checks.h"
#include "support/presets.h"
#include "support/screenshots.h"

#include "platform/defaults/user_defaults.h"
#include "power_mode/power_mode_config.h"
#include "ui/history/history_preset_picker.h"
#include "ui/history/history_window_controller.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_history_view.h"
#include "ui/history/transcription_list_item.h"
#include "ui/history/transcription_metadata_view.h"
#include "ui/history/variation_chip.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextCursor>

namespace quillsong::test {
namespace {

const bool kScreen = useLaptopScreen();

class HistoryLook : public HistoryStoreTest {
protected:
    void SetUp() override {
        HistoryStoreTest::SetUp();
        defaults = std::make_unique<UserDefaults>(AppPaths::applicationSupport() + QStringLiteral("/defaults.plist"));
        PowerModeConfig writing;
        writing.id = QUuid::createUuid();
        writing.name = QStringLiteral("Writing");
        writing.emoji = QStringLiteral("✍️");
        writing.isDefault = true;
        PowerModeConfig coding;
        coding.id = QUuid::createUuid();
        coding.name = QStringLiteral("Coding");
        coding.emoji = QStringLiteral("💻");
        modes = {writing, coding};
        const char* categories[] = {"Communication", "Writing",     "Summarize", "Social Media",
                                    "Productivity",  "Translation", "Code"};
        qint64 order = 0;
        for (const char* category : categories)
            for (const char* name : {"Email", "Polish", "Summary"}) {
                RewritePreset p = makePreset(QString::fromLatin1(category) + QLatin1Char(' ') + QLatin1String(name),
                                             QString::fromLatin1(category), order % 2 == 0, order % 5 == 0, order);
                p.icon = order % 3 == 0 ? QStringLiteral("📧") : QStringLiteral("sparkles");
                ++order;
                ASSERT_TRUE(store->insert(p));
            }
        actions.powerModes = [this] { return modes; };
        actions.generateVariation = [](const Transcription&, const RewritePreset&,
                                       const std::optional<AIProviderOverride>&, CancellationToken,
                                       std::function<void(const std::optional<GeneratedVariation>&)>) {};
        actions.retranscribe = [](const Transcription&, const std::optional<PowerModeConfig>&,
                                  std::function<void(const QString&)>) {};
    }

    // The window as the application opens it the first time.
    TranscriptionHistoryView* openWindow() {
        controller = std::make_unique<HistoryWindowController>(*defaults, actions);
        controller->showHistoryWindow(*store);
        QWidget* window = controller->historyWindow();
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(isInsideItsScreen(window));
        return controller->historyView();
    }

    void addEntries() {
        for (int i = 0; i < 6; ++i) {
            Transcription t = add(QStringLiteral("Note %1: ").arg(i) + QStringLiteral("we met to plan the release "
                                                                                      "and agreed on the next steps, ")
                                                                           .repeated(3),
                                  10 - i);
            t.audioDuration = 12.5 + i;
            t.transcriptionProviderName = QStringLiteral("Local");
            t.transcriptionModelName = QStringLiteral("ggml-large-v3-turbo");
            t.aiProviderName = QStringLiteral("Anthropic");
            t.aiEnhancementModelName = QStringLiteral("claude-sonnet-4-5-20250929");
            t.promptName = QStringLiteral("Email");
            t.powerModeName = QStringLiteral("Writing");
            t.powerModeEmoji = QStringLiteral("✍️");
            ASSERT_TRUE(store->save(t));
            if (i == 5) {
                // The newest has two variations: their chips show the presets' icons.
                for (const RewritePreset& p : store->rewritePresets().mid(0, 2)) {
                    TranscriptionVariation v;
                    v.presetId = p.variationPresetId();
                    v.presetDisplayName = p.name;
                    v.text = QStringLiteral("Rewritten by ") + p.name;
                    ASSERT_TRUE(store->addVariation(t, v));
                }
            }
        }
    }

    std::unique_ptr<UserDefaults> defaults;
    QList<PowerModeConfig> modes;
    HistoryActions actions;
    std::unique_ptr<HistoryWindowController> controller;
};

TEST_F(HistoryLook, WindowStatesAtTheDefaultSize) {
    ASSERT_TRUE(kScreen) << "the process has its own screen";
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(laptopScreenWidth, laptopScreenHeight));
    TranscriptionHistoryView* view = openWindow();
    ASSERT_TRUE(view);
    QWidget* window = controller->historyWindow();
    // Empty: the three empty states with their symbols.
    for (const char* name : {"No notes", "No Selection", "No Metadata"}) {
        bool found = false;
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == QLatin1String(name) && label->isVisible()) found = true;
        EXPECT_TRUE(found) << name;
    }
    for (QLabel* symbol : view->findChildren<QLabel*>(QStringLiteral("emptyStateSymbol"))) {
        if (symbol->isVisible()) {
            EXPECT_FALSE(symbol->pixmap().isNull());
        }
    }
    EXPECT_TRUE(showsEveryTextWhole(window));
    saveScreenshot(window, QStringLiteral("history-window-empty"));
    controller.reset();

    // A list: rows with the date to the minute, the duration badge and a cut preview.
    addEntries();
    view = openWindow();
    window = controller->historyWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsEveryTextWhole(window));
    const auto rows = view->findChildren<TranscriptionListItem*>();
    ASSERT_FALSE(rows.isEmpty());
    for (QLabel* label : rows.first()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d"))))
            << "no seconds: " << label->text().toStdString();
    saveScreenshot(window, QStringLiteral("history-window-list"));

    // Details: the chosen entry's text, player-less, and its metadata readable.
    view->list()->setCurrentRow(0);
    ASSERT_TRUE(view->detailView());
    ASSERT_TRUE(view->metadataView());
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsEveryTextWhole(window));
    // The chips: capsules whole in their row, no scroll bar over them.
    const auto chips = view->detailView()->findChildren<VariationChip*>();
    ASSERT_EQ(chips.size(), 4) << "Original, two variations and +";
    for (const VariationChip* chip : chips) {
        const QWidget* row = chip->parentWidget();
        EXPECT_TRUE(row->rect().contains(chip->geometry())) << chip->objectName().toStdString();
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << chip->objectName().toStdString();
        const QRect shown(chip->mapTo(row->parentWidget(), QPoint(0, 0)), chip->size());
        EXPECT_TRUE(row->parentWidget()->rect().contains(shown)) << "cut: " << chip->objectName().toStdString();
    }
    // The text stands 16 px from the sides and 12 from the top of its area.
    auto* text = view->detailView()->findChild<QPlainTextEdit*>(QStringLiteral("detailText"));
    ASSERT_TRUE(text);
    const QPoint firstLetter = text->viewport()->mapTo(text, text->cursorRect(QTextCursor(text->document())).topLeft());
    EXPECT_NEAR(firstLetter.x(), 16, 1);
    EXPECT_NEAR(firstLetter.y(), 12, 1);
    EXPECT_NEAR(text->width() - text->viewport()->mapTo(text, QPoint(text->viewport()->width(), 0)).x() +
                    int(text->document()->documentMargin()),
                16, 1);
    auto* provider = view->metadataView()->findChild<ElidedLabel*>(QStringLiteral("value:Transcription Provider"));
    ASSERT_TRUE(provider);
    EXPECT_FALSE(provider->isElided()) << "a short value is shown whole";
    saveScreenshot(window, QStringLiteral("history-window-details"));

    // Checked rows: the selection bar fits the list pane.
    for (int i = 0; i < 5; ++i) Q_EMIT rows.at(i)->toggleCheckRequested();
    QCoreApplication::processEvents();
    QWidget* bar = view->findChild<QWidget*>(QStringLiteral("selectionBar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(showsEveryTextWhole(bar));
    for (QWidget* part : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part->isVisible()) {
            EXPECT_TRUE(bar->rect().contains(part->geometry())) << part->objectName().toStdString();
        }
    }
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("checkedCount"))->text(), QStringLiteral("5 selected"));
    saveScreenshot(window, QStringLiteral("history-window-selection"));

    // At the minimum size the bar still fits.
    window->resize(window->minimumSize());
    QCoreApplication::processEvents();
    EXPECT_TRUE(showsEveryTextWhole(bar));
    for (QWidget* part : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part->isVisible()) {
            EXPECT_TRUE(bar->rect().contains(part->geometry())) << part->objectName().toStdString();
        }
    }
    saveScreenshot(window, QStringLiteral("history-window-minimum-size"));
}

// The popovers of the detail view, opened from the window at its default place: each
// stays on the screen, the AI button's and the mode picker's above their buttons.
TEST_F(HistoryLook, DetailPopoversStayOnTheScreen) {
    addEntries();
    TranscriptionHistoryView* view = openWindow();
    ASSERT_TRUE(view);
    view->list()->setCurrentRow(0);
    TranscriptionDetailView* detail = view->detailView();
    ASSERT_TRUE(detail);
    QCoreApplication::processEvents();

    const struct {
        const char* name;
        std::function<void()> open;
        const char* anchor;
        bool above;
    } popovers[] = {
        {"history-popover-preset-picker-plus", [&] { detail->showPresetPicker(); }, "chip:add", false},
        {"history-popover-preset-picker-ai", [&] { detail->openAIPopover(); }, "aiButton", true},
        {"history-popover-mode-picker", [&] { detail->showModePicker(); }, "modeButton", true},
    };
    for (const auto& p : popovers) {
        SCOPED_TRACE(p.name);
        p.open();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), 10000);
        QWidget* popup = QApplication::activePopupWidget();
        QCoreApplication::processEvents();
        EXPECT_TRUE(isInsideItsScreen(popup));
        auto* anchor = detail->findChild<QWidget*>(QString::fromLatin1(p.anchor));
        ASSERT_TRUE(anchor);
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        if (p.above) EXPECT_LE(popup->geometry().bottom(), anchorRect.top());
        else EXPECT_GE(popup->geometry().top(), anchorRect.bottom());
        EXPECT_TRUE(showsEveryTextWhole(popup));
        saveScreenshot(popup, QString::fromLatin1(p.name));
        popup->close();
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), 10000);
    }
}

}  // namespace
}  // namespace quillsong::test
