// The presets page, its grid, card pieces, editor, trigger words and icon picker over a
// real store file and the real enhancement service and settings.
#include "model/settings/settings_keys.h"
#include "enhancement/ai_enhancement_service.h"
#include "model/ai_provider.h"
#include "enhancement/ai_service.h"
#include "enhancement/enhancement_shortcut_settings.h"
#include "model/presets/built_in_presets.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "support/screenshots.h"
#include "support/test_services.h"
#include "support/tooltips.h"
#include "ui/ai/assistant_trigger_words_editor.h"
#include "ui/ai/icon_picker_popover.h"
#include "ui/ai/preset_card.h"
#include "ui/ai/presets_grid.h"
#include "ui/ai/presets_settings_view.h"
#include "ui/ai/prompt_editor_view.h"
#include "ui/ai/searchable_model_picker.h"
#include "ui/common/emoji_catalog.h"
#include "ui/common/emoji_picker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/layout_checks.h"
#include "support/presets.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {

// Answers the next modal alert with the button of that text.
void answerNextAlert(const QString& button) {
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
}

class PresetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        useAppResources();
        for (AIProvider provider : allAIProviders())  // no request leaves this machine
            defaults.set(aiProviderBaseURLSettingKey(provider), QStringLiteral("http://127.0.0.1:9"));
        QString error;
        store = DataStore::open(AppPaths::storeFile(), &error);
        ASSERT_TRUE(store) << error.toStdString();
        ai = std::make_unique<AIService>(UserDefaults::standard(), testKeys());
        enhancement = std::make_unique<AIEnhancementService>(*ai, *store);
        shortcuts = std::make_unique<EnhancementShortcutSettings>(defaults);
    }
    RewritePreset insert(RewritePreset p) {
        EXPECT_TRUE(store->insert(p));
        return p;
    }
    std::unique_ptr<PresetsSettingsView> makePage() {
        auto page = std::make_unique<PresetsSettingsView>(*enhancement, *store, defaults, *shortcuts);
        page->resize(900, 700);
        return page;
    }
    std::unique_ptr<PromptEditorView> makeEditor(std::optional<RewritePreset> p) {
        auto editor = std::make_unique<PromptEditorView>(std::move(p), *enhancement, *store, defaults, *shortcuts);
        editor->resize(450, 700);
        return editor;
    }
    static QString slotKey(const RewritePreset& p) { return p.id.toString(QUuid::WithoutBraces).toUpper(); }

    UserDefaults& defaults = UserDefaults::standard();
    std::unique_ptr<DataStore> store;
    std::unique_ptr<AIService> ai;
    std::unique_ptr<AIEnhancementService> enhancement;
    std::unique_ptr<EnhancementShortcutSettings> shortcuts;
};

}  // namespace

TEST_F(PresetsTest, GridFiltersChipsAndSections) {
    const QList<RewritePreset> presets{
        makePreset("Email", "Communication", true, true, 1),  makePreset("Summary", "Summarize", true, false, 2),
        makePreset("Formal", "Rewrite", true, false, 3),      makePreset("My Note", "Rewrite", false, false, 4),
        makePreset("Fav Own", "Writing", false, true, 5),     makePreset("Odd One", "Zebra", false, false, 6),
        makePreset("  two  spaces", "Other", false, false, 7)};
    PresetsGrid grid(*store);
    grid.resize(800, 900);
    grid.setPresets(presets);
    struct Case {
        PresetOrigin origin;
        std::optional<QString> chip;
        QString search;
        QStringList sections;
        QString empty;
    } cases[] = {
        // No chip: favourites first and not again under their categories.
        {PresetOrigin::all, {}, {}, {"Favorites", "Rewrite", "Summarize", "Other", "Zebra"}, {}},
        {PresetOrigin::all, kFavoritesTag, {}, {"Communication", "Writing"}, {}},
        {PresetOrigin::all, QStringLiteral("Rewrite"), {}, {"Rewrite"}, {}},
        {PresetOrigin::system, {}, {}, {"Favorites", "Rewrite", "Summarize"}, {}},
        {PresetOrigin::custom, {}, {}, {"Favorites", "Rewrite", "Other", "Zebra"}, {}},
        {PresetOrigin::all, {}, QStringLiteral("NOTE"), {"Rewrite"}, {}},
        {PresetOrigin::all, {}, QStringLiteral("  "), {"Other"}, {}},  // two spaces in a row
        {PresetOrigin::all, {}, QStringLiteral("Do it"), {}, QStringLiteral("No presets available")},  // name only
        {PresetOrigin::custom, {}, QStringLiteral("zzz"), {}, QStringLiteral("No custom presets yet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toText(c.origin).toStdString() + " " + c.chip.value_or("-").toStdString() + " " +
                     c.search.toStdString());
        grid.setOrigin(c.origin);
        grid.chooseChip(std::nullopt);
        if (grid.query().category) grid.chooseChip(grid.query().category);
        if (c.chip) grid.chooseChip(c.chip);
        grid.setSearchText(c.search);
        EXPECT_EQ(grid.sectionTitles(), c.sections);
        EXPECT_EQ(grid.emptyText(), c.empty);
    }
    grid.setSearchText({});
    grid.setOrigin(PresetOrigin::all);
    grid.chooseChip(std::nullopt);
    // Chips: All, Favorites (any favourite at all), then the categories in display order.
    EXPECT_EQ(grid.chipTitles(),
              QStringList({"All", "Favorites", "Rewrite", "Communication", "Summarize", "Writing", "Other", "Zebra"}));
    // Choosing the chosen chip again returns to "All".
    grid.chooseChip(QStringLiteral("Rewrite"));
    EXPECT_EQ(grid.selectedChip(), "Rewrite");
    grid.chooseChip(QStringLiteral("Rewrite"));
    EXPECT_EQ(grid.selectedChip(), "All");
    saveScreenshot(&grid, QStringLiteral("ai-presets-grid"));
    grid.setOrigin(PresetOrigin::custom);
    grid.setSearchText(QStringLiteral("nothing like it"));
    saveScreenshot(&grid, QStringLiteral("ai-presets-grid-empty"));

    PresetsGrid empty(*store);
    empty.setPresets({});
    EXPECT_EQ(empty.chipTitles(), QStringList{"All"});
    EXPECT_EQ(empty.emptyText(), "No presets available");
}

TEST_F(PresetsTest, CardPiecesFollowThePreset) {
    RewritePreset own = makePreset("Mine", "Rewrite");
    own.presetDescription = QStringLiteral("A description");
    const RewritePreset builtIn = makePreset("Shipped", "Rewrite", true, true);
    int toggles = 0, edits = 0, deletes = 0;
    PresetCardActions all{[&](const RewritePreset&) { ++toggles; }, [&](const RewritePreset&) { ++edits; },
                          [&](const RewritePreset&) { ++deletes; }};
    auto itemTexts = [](QMenu& menu) {
        QStringList texts;
        for (QAction* a : menu.actions()) texts.append(a->text());
        return texts;
    };
    {
        PresetCard card(own, false, all);
        EXPECT_TRUE(card.showsCustomEdge());
        EXPECT_TRUE(card.findChild<QLabel*>(QStringLiteral("presetDescription")));
        EXPECT_EQ(card.favoriteButton()->toolTip(), "Add to Favorites");
        auto menu = card.makeContextMenu();
        EXPECT_EQ(itemTexts(*menu), QStringList({"Add to Favorites", "Edit", "Delete"}));
        // Deleting asks first; only "Delete" goes through.
        answerNextAlert(QStringLiteral("Cancel"));
        menu->actions().at(2)->trigger();
        EXPECT_EQ(deletes, 0);
        answerNextAlert(QStringLiteral("Delete"));
        menu->actions().at(2)->trigger();
        EXPECT_EQ(deletes, 1);
    }
    {
        PresetCard card(builtIn, false, all);
        EXPECT_FALSE(card.showsCustomEdge());
        EXPECT_FALSE(card.findChild<QLabel*>(QStringLiteral("presetDescription")));
        EXPECT_EQ(card.favoriteButton()->toolTip(), "Remove from Favorites");
        auto menu = card.makeContextMenu();
        EXPECT_EQ(itemTexts(*menu), QStringList({"Remove from Favorites", "Edit"}));  // never Delete
    }
    {
        PresetCard card(own, true, {});  // selected, no callbacks: no heart, no edge, empty menu
        EXPECT_EQ(card.favoriteButton(), nullptr);
        EXPECT_FALSE(card.showsCustomEdge());
        EXPECT_TRUE(card.makeContextMenu()->isEmpty());
    }
}

TEST_F(PresetsTest, PageShowsVisiblePresetsEditsAndDeletes) {
    RewritePreset kept = insert(makePreset("Kept", "Rewrite", false, false, 1));
    RewritePreset hidden = makePreset("Hidden", "Rewrite", false, false, 2);
    hidden.isHidden = true;
    ASSERT_TRUE(store->insert(hidden));
    RewritePreset twin = makePreset("Twin copy", "Rewrite", false, true, 9);
    twin.id = kept.id;  // a second record with the same id: never shown
    EXPECT_EQ(PresetsSettingsView::visiblePresets({twin, kept, hidden}).size(), 1);
    EXPECT_EQ(PresetsSettingsView::visiblePresets({twin, kept, hidden}).first().name, "Kept");

    auto page = makePage();
    page->show();
    QStringList names;
    for (PresetCard* card : page->grid()->cards()) names.append(card->preset().name);
    EXPECT_TRUE(names.contains(QStringLiteral("Kept")));
    EXPECT_FALSE(names.contains(QStringLiteral("Hidden")));
    saveScreenshot(page.get(), QStringLiteral("ai-presets-page"));

    // The heart is saved in the store and the card moves into the favourites.
    PresetCard* card = page->grid()->cards().first();
    QTest::mouseClick(card->favoriteButton(), Qt::LeftButton);
    EXPECT_TRUE(store->rewritePreset(kept.id)->isFavorite);
    EXPECT_EQ(page->grid()->sectionTitles().first(), "Favorites");

    // Add: the editor slides in; a click on the dimmed page closes it, storing nothing.
    const int before = int(store->rewritePresets().size());
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_TRUE(page->isEditorVisible());
    EXPECT_EQ(page->editor()->title(), "New Preset");
    EXPECT_FALSE(page->grid()->isEnabled());  // the page behind the editor takes no input
    page->editor()->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Draft"));
    // The panel has slid in to the right edge.
    QTRY_COMPARE_WITH_TIMEOUT(page->editor()->geometry().right(), page->rect().right(), 30000);
    saveScreenshot(page.get(), QStringLiteral("ai-presets-editor-open"));
    QTest::mouseClick(page->dimmingLayer(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(page->isEditorVisible());
    EXPECT_EQ(int(store->rewritePresets().size()), before);

    // A click on a card opens it for editing; after closing, "add" opens a new one.
    QTest::mouseClick(page->grid()->cards().first(), Qt::LeftButton);
    ASSERT_TRUE(page->isEditorVisible());
    EXPECT_EQ(page->editor()->title(), "Edit Preset");
    QTest::mouseClick(page->editor()->findChild<QToolButton*>(QStringLiteral("closeEditorButton")), Qt::LeftButton);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    EXPECT_EQ(page->editor()->title(), "New Preset");
    page->closeEditor();

    // Delete through the card's menu, confirmed.
    enhancement->setSelectedPresetId(kept.id);
    for (PresetCard* c : page->grid()->cards()) {
        if (c->preset().id != kept.id) continue;
        auto menu = c->makeContextMenu();
        answerNextAlert(QStringLiteral("Delete"));
        menu->actions().last()->trigger();
        break;
    }
    EXPECT_FALSE(store->rewritePreset(kept.id));
    EXPECT_NE(enhancement->selectedPresetId(), kept.id);
}

TEST_F(PresetsTest, EditorFacesAndSaves) {
    defaults.set(settings::isToggleEnhancementShortcutEnabled, true);
    shortcuts = std::make_unique<EnhancementShortcutSettings>(defaults);
    const BuiltInPreset& shipped = builtInPresets().at(2);
    RewritePreset builtIn = makePreset(shipped.name, shipped.category, true);
    builtIn.id = shipped.id;
    builtIn.systemPrompt = QStringLiteral("changed by the user");
    builtIn.useSystemTemplate = false;
    insert(builtIn);
    RewritePreset assistant = makePreset("Assistant", "Assistant", true);
    assistant.id = PresetIds::assistant;
    insert(assistant);
    RewritePreset own = insert(makePreset("Own", "Custom Category"));

    struct Face {
        std::optional<RewritePreset> preset;
        QString title, primary;
        bool cancel, category, nameField, reset, triggerWords;
    } faces[] = {
        {std::nullopt, "New Preset", "Save Changes", true, true, true, false, false},
        {own, "Edit Preset", "Save Changes", true, true, true, false, false},
        {builtIn, "Edit Preset", "Save Changes", true, false, false, true, false},
        {assistant, "Edit Trigger Words", "Done", false, false, false, false, true},
    };
    int index = 0;
    for (const Face& f : faces) {
        SCOPED_TRACE(f.title.toStdString());
        auto editor = makeEditor(f.preset);
        editor->show();
        EXPECT_EQ(editor->title(), f.title);
        EXPECT_EQ(editor->primaryButton()->text(), f.primary);
        auto shown = [&](const char* name) {
            QWidget* w = editor->findChild<QWidget*>(QString::fromLatin1(name));
            return w && w->isVisibleTo(editor.get());
        };
        EXPECT_EQ(shown("cancelButton"), f.cancel);
        EXPECT_EQ(shown("categoryPicker"), f.category);
        EXPECT_EQ(shown("nameField"), f.nameField);
        EXPECT_EQ(shown("resetToDefaultButton"), f.reset);
        EXPECT_EQ(shown("assistantTriggerWordsEditor"), f.triggerWords);
        EXPECT_TRUE(shown("shortcutSlotPicker"));
        saveScreenshot(editor.get(), QStringLiteral("ai-preset-editor-%1").arg(index++));
    }

    // A new preset: blank name or instructions cannot be saved; texts are trimmed.
    {
        auto editor = makeEditor(std::nullopt);
        auto* name = editor->findChild<QLineEdit*>(QStringLiteral("nameField"));
        auto* prompt = editor->findChild<QPlainTextEdit*>(QStringLiteral("instructionsEditor"));
        name->setText(QStringLiteral("   "));
        prompt->setPlainText(QStringLiteral("Write it."));
        EXPECT_FALSE(editor->primaryButton()->isEnabled());
        name->setText(QStringLiteral("  Letter  "));
        prompt->setPlainText(QStringLiteral(" \n "));
        EXPECT_FALSE(editor->primaryButton()->isEnabled());
        prompt->setPlainText(QStringLiteral("\n Write a letter. \n"));
        editor->findChild<QLineEdit*>(QStringLiteral("descriptionField"))->setText(QStringLiteral(" short "));
        editor->setShortcutSlot(3);
        QSignalSpy dismissed(editor.get(), &PromptEditorView::dismissed);
        QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(dismissed.size(), 1);
        std::optional<RewritePreset> added;
        for (const RewritePreset& p : store->rewritePresets())
            if (p.name == QStringLiteral("Letter")) added = p;
        ASSERT_TRUE(added);
        EXPECT_EQ(added->systemPrompt, "Write a letter.");
        EXPECT_EQ(added->presetDescription, "short");
        EXPECT_EQ(added->icon, QString::fromUtf8("✨"));
        EXPECT_EQ(added->category, "Other");
        EXPECT_TRUE(added->useSystemTemplate && added->wrapInTranscriptTags);
        EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(slotKey(*added), defaults), 3);

        // Slot 3 moves to another preset when that one is saved with it.
        auto second = makeEditor(own);
        second->setShortcutSlot(3);
        second->save();
        EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(slotKey(own), defaults), 3);
        EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(slotKey(*added), defaults), std::nullopt);
        EXPECT_EQ(store->rewritePreset(own.id)->category, "Custom Category");  // kept although not offered
    }

    // A built-in preset: saved as is it counts as edited; after a reset it does not.
    {
        auto editor = makeEditor(builtIn);
        editor->save();
        EXPECT_TRUE(store->rewritePreset(builtIn.id)->isEdited);
        auto again = makeEditor(*store->rewritePreset(builtIn.id));
        QTest::mouseClick(again->findChild<QPushButton*>(QStringLiteral("resetToDefaultButton")), Qt::LeftButton);
        EXPECT_TRUE(again->findChild<QCheckBox*>(QStringLiteral("useSystemPromptToggle"))->isChecked());
        again->save();
        const RewritePreset reset = *store->rewritePreset(builtIn.id);
        EXPECT_FALSE(reset.isEdited);
        EXPECT_EQ(reset.systemPrompt, shipped.systemPrompt);
        EXPECT_TRUE(reset.useSystemTemplate);
        EXPECT_EQ(reset.wrapInTranscriptTags, shipped.wrapInTranscriptTags);
    }

    // The assistant: Escape stores the slot; the close button does not.
    {
        auto editor = makeEditor(assistant);
        editor->setShortcutSlot(5);
        QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("closeEditorButton")), Qt::LeftButton);
        EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(slotKey(assistant), defaults), std::nullopt);
        editor->setShortcutSlot(5);
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(slotKey(assistant), defaults), 5);
    }

    // With the shortcut setting off the row is absent and saving keeps the stored slot.
    shortcuts->setToggleEnhancementShortcutEnabled(false);
    auto editor = makeEditor(own);
    EXPECT_FALSE(editor->findChild<QComboBox*>(QStringLiteral("shortcutSlotPicker"))->isVisibleTo(editor.get()));
    editor->save();
    EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(slotKey(own), defaults), 3);
}

TEST_F(PresetsTest, TriggerWordsAreAddedAndRemovedAtOnce) {
    AssistantTriggerWordsEditor editor(*enhancement);
    editor.resize(400, 200);
    editor.show();
    EXPECT_TRUE(editor.findChild<QLabel*>(QStringLiteral("noTriggerWords"))->isVisibleTo(&editor));
    struct Step {
        QString typed;
        QStringList words;  // stored afterwards
        QString leftInField;
        bool addEnabled;
    } steps[] = {
        {"  hey assistant \n", {"hey assistant"}, "", true},
        {"HEY Assistant", {"hey assistant"}, "HEY Assistant", true},  // another case: refused
        {"   ", {"hey assistant"}, "   ", false},
        {"hey  assistant", {"hey assistant", "hey  assistant"}, "", true},  // inner spacing counts
        {"A very long trigger word that does not fit",
         {"hey assistant", "hey  assistant", "A very long trigger word that does not fit"},
         "",
         true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed.toStdString());
        editor.field()->setText(s.typed);
        EXPECT_EQ(editor.addButton()->isEnabled(), s.addEnabled);
        QTest::keyClick(editor.field(), Qt::Key_Return);
        EXPECT_EQ(defaults.stringArray(settings::assistantTriggerWords), s.words);
        EXPECT_EQ(editor.field()->text(), s.leftInField);
    }
    QApplication::processEvents();
    ASSERT_EQ(editor.chips().size(), 3);
    for (TriggerWordItemView* chip : editor.chips()) EXPECT_LE(chip->width(), 120 + 60);
    saveScreenshot(&editor, QStringLiteral("ai-trigger-words"));
    QTest::mouseClick(editor.chips().at(1)->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.stringArray(settings::assistantTriggerWords),
              QStringList({"hey assistant", "A very long trigger word that does not fit"}));
}

// Trigger words and model names come from the user or a server: their tooltips show
// them as written, never as markup that loads a file.
TEST_F(PresetsTest, TooltipsOfTriggerWordsAndModelNamesShowTheTextAsWritten) {
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\"><b>hey</b>");
    AssistantTriggerWordsEditor editor(*enhancement);
    editor.show();
    editor.field()->setText(hostile);
    QTest::keyClick(editor.field(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(editor.chips().size(), 1);
    TriggerWordItemView* chip = editor.chips().first();
    SearchableModelPicker picker({hostile}, hostile);
    picker.show();
    const struct {
        QWidget* widget;
        QString shown;
    } cases[] = {
        {chip->findChild<QLabel*>(QStringLiteral("triggerWordText")), hostile},
        {chip->deleteButton(), QStringLiteral("Remove ") + hostile},
        {picker.findChild<QPushButton*>(QStringLiteral("modelPickerButton")), hostile},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(shownToolTip(c.widget), c.shown) << c.widget->objectName().toStdString();
    }
    EXPECT_EQ(chip->deleteButton()->accessibleName(), QStringLiteral("Remove ") + hostile);
}

// Opened from the editor of the page at the main window's first place, the icon picker
// lies whole on the screen, its texts uncut.
TEST_F(PresetsTest, IconPickerOpensOnTheScreen) {
    auto page = makePage();
    showAtMainWindowPlace(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_TRUE(page->isEditorVisible());
    QTRY_COMPARE_WITH_TIMEOUT(page->editor()->geometry().right(), page->rect().right(), 30000);
    page->editor()->openIconPicker();
    IconPickerPopover* picker = page->editor()->iconPicker();
    ASSERT_TRUE(picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible(), 30000);
    EXPECT_TRUE(isInsideItsScreen(picker));
    EXPECT_TRUE(showsEveryTextWhole(picker));
    saveScreenScreenshot(QStringLiteral("ai-icon-picker-placed"));
}

TEST_F(PresetsTest, IconPickerAddsChecksAndRemovesCustomEmojis) {
    IconPickerPopover picker(defaults, QString::fromUtf8("✨"));
    picker.show();
    QSignalSpy chosen(&picker, &IconPickerPopover::iconChosen);
    EXPECT_EQ(picker.grid()->emojis().size(), 56);
    picker.toggleCustomEmojiEntry();
    ASSERT_TRUE(picker.isAddingCustomEmoji());
    struct Case {
        const char* typed;
        const char* message;
        bool addEnabled;
    } cases[] = {
        {"✨", "Emoji already exists!", false},
        {"7", "Invalid emoji.", false},
        {"", "", false},
        {"🇯🇵", "Emoji already exists!", false},
        {"🦊", "", true},
    };
    for (const Case& c : cases) {
        picker.entryField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(picker.feedbackMessage(), QString::fromUtf8(c.message)) << c.typed;
        EXPECT_EQ(picker.addButton()->isEnabled(), c.addEnabled) << c.typed;
    }
    saveScreenshot(&picker, QStringLiteral("ai-icon-picker-entry"));
    QTest::mouseClick(picker.addButton(), Qt::LeftButton);
    EXPECT_FALSE(picker.isAddingCustomEmoji());
    EXPECT_EQ(picker.selectedIcon(), QString::fromUtf8("🦊"));
    EXPECT_EQ(picker.grid()->emojis().last(), QString::fromUtf8("🦊"));
    EXPECT_EQ(PresetEmojiStore(defaults).loadCustomEmojis(), QStringList{QString::fromUtf8("🦊")});
    EXPECT_EQ(chosen.size(), 0);  // still open
    saveScreenshot(&picker, QStringLiteral("ai-icon-picker-custom"));
    picker.deleteCustomEmoji(QString::fromUtf8("🦊"));
    QApplication::processEvents();
    EXPECT_EQ(picker.grid()->emojis().size(), 56);
    EXPECT_EQ(picker.selectedIcon(), QString::fromUtf8("🦊"));  // the icon stays as it was
    picker.selectEmoji(QString::fromUtf8("🚀"));
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), QString::fromUtf8("🚀"));
}

TEST(SearchableModelPickerTest, SearchesIgnoringCaseAndAccentsAndChooses) {
    const QStringList models{"gpt-4o", "claude-3", "Llama-3.1", "modèle-fr", "GPT-mini"};
    struct Case {
        const char* search;
        QStringList kept;
    } cases[] = {{"", models},
                 {"GPT", {"gpt-4o", "GPT-mini"}},
                 {"modele", {"modèle-fr"}},
                 {"LLAMA", {"Llama-3.1"}},
                 {"nothing", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(SearchableModelPicker::filteredModels(models, QString::fromUtf8(c.search)), c.kept) << c.search;

    int refreshes = 0;
    SearchableModelPicker picker(models, QStringLiteral("claude-3"), [&] { ++refreshes; });
    picker.show();
    QTest::mouseClick(picker.findChild<QPushButton*>(QStringLiteral("refreshModelsButton")), Qt::LeftButton);
    EXPECT_EQ(refreshes, 1);
    QSignalSpy changed(&picker, &SearchableModelPicker::selectionChanged);
    picker.setPopoverShown(true);
    ASSERT_TRUE(picker.isPopoverShown());
    picker.searchField()->setText(QStringLiteral("gpt"));
    ASSERT_EQ(picker.list()->count(), 2);
    saveScreenshot(picker.list()->window(), QStringLiteral("ai-searchable-model-picker"));
    Q_EMIT picker.list()->itemActivated(picker.list()->item(1));
    EXPECT_EQ(picker.selection(), "GPT-mini");
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(picker.isPopoverShown());
    picker.setPopoverShown(true);
    EXPECT_TRUE(picker.searchField()->text().isEmpty());  // every opening starts afresh
    EXPECT_EQ(SearchableModelPicker(models, {}, {}).findChild<QPushButton*>(QStringLiteral("refreshModelsButton")),
              nullptr);
}
