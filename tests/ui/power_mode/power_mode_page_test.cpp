// The Modes page and the mode editor against the real mode store, model library, AI
// services, keyring and shortcut registry.
#include "power_mode_fixture.h"

#include "dictation/dictation_text.h"
#include "dictation/text/text_insertion_formatter.h"
#include "input/power_mode_shortcut_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/notifications/notification_center.h"
#include "platform/x11/desktop_file_id.h"
#include "support/layout_checks.h"
#include "support/async.h"
#include "support/screenshots.h"
#include "support/tooltips.h"
#include "ui/ai/searchable_model_picker.h"
#include "ui/common/language_picker_popover.h"
#include "ui/common/shortcut_recorder.h"
#include "ui/power_mode/api_key_entry_sheet.h"
#include "ui/power_mode/mode_compact_row.h"
#include "ui/power_mode/power_mode_view.h"
#include "ui/power_mode/preset_picker_popover.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {

constexpr int kWait = 30000;
// Pickers open on a laptop-sized screen and are checked against its edges.
const bool kScreen = useLaptopScreen();

template <class T = QWidget>
T* child(QWidget* in, const QString& name) {
    for (T* found : in->findChildren<T*>(name))
        if (found->isVisibleTo(in)) return found;
    return nullptr;
}

// Picks the item of a combo box whose data (or text) is `value`, as a user would.
void choose(QComboBox* box, const QVariant& value) {
    ASSERT_TRUE(box);
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i) == value || box->itemText(i).trimmed() == value.toString()) {
            box->setCurrentIndex(i);
            Q_EMIT box->activated(i);
            return;
        }
    FAIL() << "no item " << value.toString().toStdString();
}

QPushButton* alertButton(QMessageBox* alert, const QString& text) {
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == text) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

struct Counter {
    QObject context;
    int count = 0;
    explicit Counter(const QString& name) {
        NotificationCenter::defaultCenter().addObserver(name, &context, [this](const Notification&) { ++count; });
    }
};

class ModesPage : public PowerModeFixture {
protected:
    void SetUp() override {
        PowerModeFixture::SetUp();
        ASSERT_TRUE(entries.isValid());
        writeDesktopFixture(entries.path());
        page = std::make_unique<PowerModeView>(services());
        // Where the main window shows it, so that popovers and whole-screen pictures
        // are seen against the test screen's edges.
        showAtMainWindowPlace(page.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(isInsideItsScreen(page.get()));
    }
    void TearDown() override {
        page.reset();
        PowerModeFixture::TearDown();
    }
    ConfigurationView* openAdd() {
        page->findChild<QPushButton*>(QStringLiteral("addModeButton"))->click();
        ConfigurationView* editor = page->editor();
        EXPECT_TRUE(editor && editor->isVisible());
        return editor;
    }
    ConfigurationView* openCard(const QString& name) {
        for (ModeCompactRow* card : page->cards())
            if (card->config().name == name) {
                QTest::mouseClick(card, Qt::LeftButton);
                return page->editor();
            }
        ADD_FAILURE() << "no card " << name.toStdString();
        return nullptr;
    }
    std::optional<PowerModeConfig> stored(const QString& name) const {
        for (const PowerModeConfig& m : modes.configurations())
            if (m.name == name) return m;
        return std::nullopt;
    }

    QTemporaryDir entries;
    std::unique_ptr<PowerModeView> page;
};

}  // namespace

TEST(DesktopEntries, OnceByIdFirstFolderWinsLinksEndHiddenLeftOut) {
    QTemporaryDir root;
    writeDesktopFixture(root.path());
    QStringList seen;
    for (const DesktopApplication& app : installedDesktopApplications()) seen << app.id + QLatin1Char('=') + app.name;
    seen.sort();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Calendar=Calendar"), QStringLiteral("calculator=calculator"),
                                 QStringLiteral("org.example.Dup=Dup (user)"),
                                 QStringLiteral("org.example.Editor=Editor"), QStringLiteral("tools-safari=safari")}));
    const QList<InstalledApplication> sorted = sortedByName(desktopApplications());
    QStringList names;
    for (const InstalledApplication& app : sorted) names << app.name;
    EXPECT_EQ(names.mid(0, 2), (QStringList{QStringLiteral("calculator"), QStringLiteral("Calendar")}));
    EXPECT_EQ(filteredApps(sorted, QStringLiteral("EXAMPLE.ed")).size(), 1);  // by id as well
}

TEST_F(ModesPage, AddAModeWithTriggersLanguageAndShortcut) {
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_TRUE(page->cards().first()->showsWarning());  // the default mode names no model yet
    saveScreenshot(page.get(), QStringLiteral("modes-page-default"));

    ConfigurationView* editor = openAdd();
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->saveButton()->isEnabled());  // no name
    EXPECT_EQ(editor->form().selectedEmoji, QStringLiteral("\u270F\uFE0F"));
    EXPECT_TRUE(editor->form().isSmartInsertEnabled && editor->form().isTextFormattingEnabled);
    EXPECT_FALSE(child(editor, QStringLiteral("duplicateButton")) || child(editor, QStringLiteral("deleteButton")));
    QTest::keyClicks(editor->nameField(), QStringLiteral("Work"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());  // Whisper with a downloaded model

    // The icon: the shared emoji picker, opened from the emoji button.
    child<QPushButton>(editor, QStringLiteral("emojiButton"))->click();
    EmojiPickerView* emojis = editor->emojiPicker();
    ASSERT_TRUE(emojis);
    QTRY_VERIFY_WITH_TIMEOUT(emojis->isVisible(), kWait);
    EXPECT_TRUE(isInsideItsScreen(emojis));
    saveScreenshot(emojis, QStringLiteral("mode-emoji-picker"));
    QAbstractButton* tile = nullptr;
    for (QAbstractButton* t : emojis->grid()->findChildren<QAbstractButton*>(QStringLiteral("emojiTile")))
        if (!tile && t->text() != editor->form().selectedEmoji) tile = t;
    ASSERT_TRUE(tile);
    const QString pickedEmoji = tile->text();
    tile->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->emojiPicker(), kWait);
    EXPECT_EQ(editor->form().selectedEmoji, pickedEmoji);
    EXPECT_EQ(child<QPushButton>(editor, QStringLiteral("emojiButton"))->text(), pickedEmoji);

    // Websites: normalised, refused when empty or listed already.
    const struct {
        const char* typed;
        const char* stored;  // nullptr: refused
    } sites[] = {{"  HTTPS://www.GitHub.com/quill ", "github.com/quill"},
                 {"github.com/quill", nullptr},
                 {"   ", nullptr},
                 {"WWW.Example.ORG/Path", "example.org/path"},
                 {"docs.www.example.org", "docs.www.example.org"}};
    for (const auto& site : sites) {
        SCOPED_TRACE(site.typed);
        const qsizetype before = editor->form().websiteConfigs.size();
        editor->websiteField()->setText(QString::fromUtf8(site.typed));
        QTest::keyClick(editor->websiteField(), Qt::Key_Return);
        if (site.stored) {
            ASSERT_EQ(editor->form().websiteConfigs.size(), before + 1);
            EXPECT_EQ(editor->form().websiteConfigs.last().url, QString::fromUtf8(site.stored));
            EXPECT_TRUE(editor->websiteField()->text().isEmpty());
        } else {
            EXPECT_EQ(editor->form().websiteConfigs.size(), before);
            EXPECT_TRUE(editor->websiteError()->isVisible());
        }
    }
    // The last two were only for the table.
    editor->mutableForm().websiteConfigs.resize(1);
    editor->refresh();

    // Applications from the desktop entries.
    child<QAbstractButton>(editor, QStringLiteral("addApplication"))->click();
    AppPickerSheet* sheet = editor->appPicker();
    ASSERT_TRUE(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), kWait);
    ASSERT_EQ(sheet->items().size(), 5);
    EXPECT_EQ(sheet->items().first()->text(), QStringLiteral("calculator"));
    saveScreenshot(sheet, QStringLiteral("mode-app-picker"));
    QTest::keyClicks(sheet->searchField(), QStringLiteral("editor"));
    ASSERT_EQ(sheet->items().size(), 1);
    sheet->items().first()->click();
    EXPECT_TRUE(sheet->items().first()->isSelected());
    QTest::keyClick(sheet->searchField(), Qt::Key_Return);  // Done
    QTRY_VERIFY_WITH_TIMEOUT(!editor->appPicker(), kWait);
    ASSERT_EQ(editor->form().selectedAppConfigs.size(), 1);
    EXPECT_EQ(editor->form().selectedAppConfigs.first().bundleIdentifier, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(editor->form().selectedAppConfigs.first().appName, QStringLiteral("Editor"));

    // Language: the picker over the saved model's languages.
    auto* language = child<QPushButton>(editor, QStringLiteral("languageButton"));
    ASSERT_TRUE(language);
    language->click();
    LanguagePickerPopover* picker = editor->languagePicker();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(isInsideItsScreen(picker));
    saveScreenshot(picker, QStringLiteral("mode-language-picker"));
    saveScreenScreenshot(QStringLiteral("mode-language-picker-placed"));
    picker->rowFor(QStringLiteral("de"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        child<QPushButton>(editor, QStringLiteral("languageButton")) &&
            child<QPushButton>(editor, QStringLiteral("languageButton"))->text().contains(QStringLiteral("German")),
        kWait);

    // A shortcut recorded here is stored at once under the mode's name.
    ShortcutRecorder* recorder = editor->shortcutRecorder();
    ASSERT_TRUE(recorder);
    recorder->setFocus();
    QTest::keyClick(recorder, Qt::Key_Space);
    QTest::keyClick(recorder, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    const QString shortcutName = PowerModeShortcutManager::shortcutName(editor->form().powerModeConfigId);
    EXPECT_TRUE(shortcuts->hasShortcut(shortcutName));
    saveScreenshot(editor, QStringLiteral("mode-editor-add"));

    editor->saveButton()->click();
    EXPECT_FALSE(page->editor());
    const auto work = stored(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    EXPECT_EQ(work->selectedTranscriptionModelName, QStringLiteral("ggml-base"));  // the first usable Whisper model
    EXPECT_EQ(work->selectedLanguage, QStringLiteral("de"));
    ASSERT_TRUE(work->urlConfigs && work->appConfigs);
    EXPECT_EQ(work->urlConfigs->first().url, QStringLiteral("github.com/quill"));
    EXPECT_EQ(work->hotkeyShortcut, QStringLiteral("configured"));
    EXPECT_EQ(work->isSmartInsertEnabled, true);
    EXPECT_EQ(work->emoji, pickedEmoji);
    EXPECT_EQ(modes.configurations().last().id, work->id);
    QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 2, kWait);
    const QStringList details = page->cards().last()->detailTexts();
    EXPECT_TRUE(details.contains(QStringLiteral("German"))) << details.join(u'|').toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("Whisper")));
    saveScreenshot(page.get(), QStringLiteral("modes-page"));
}

// An application's name comes from its desktop file: the tooltips of its cell show it
// as written, never as markup that loads a file.
TEST_F(ModesPage, ApplicationTooltipsShowTheNameAsWritten) {
    ConfigurationView* editor = openAdd();
    ASSERT_TRUE(editor);
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\">Editor");
    editor->mutableForm().selectedAppConfigs = {{QUuid::createUuid(), QStringLiteral("org.example.Editor"), hostile}};
    editor->refresh();
    auto* cell = child(editor, QStringLiteral("appCell_org.example.Editor"));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->findChild<QLabel*>() && cell->findChild<QAbstractButton*>());
    EXPECT_EQ(shownToolTip(cell->findChild<QLabel*>()), hostile);
    EXPECT_EQ(shownToolTip(cell->findChild<QAbstractButton*>()), QStringLiteral("Remove ") + hostile);
}

TEST_F(ModesPage, EverySaveRefusal) {
    PowerModeConfig other = makeMode(QStringLiteral("Mail"));
    other.appConfigs =
        QList<AppConfig>{{QUuid::createUuid(), QStringLiteral("org.example.Editor"), QStringLiteral("Editor")}};
    other.urlConfigs = QList<URLConfig>{{QUuid::createUuid(), QStringLiteral("mail.example.org")}};
    modes.addConfiguration(other);

    const struct Case {
        const char* what;
        std::function<void(ConfigurationForm&)> change;
        const char* alert;  // nullptr: Save stays disabled, and the editor says why; "" : saved
        const char* reason = "";
    } cases[] = {
        {"white space only", [](ConfigurationForm& f) { f.configName = QStringLiteral("   "); }, nullptr,
         "Enter a name for the mode."},
        {"a name in use", [](ConfigurationForm& f) { f.configName = QStringLiteral("Mail"); },
         "A Mode with the name 'Mail' already exists."},
        {"an application in use",
         [](ConfigurationForm& f) {
             f.selectedAppConfigs = {
                 {QUuid::createUuid(), QStringLiteral("org.example.Editor"), QStringLiteral("Editor")}};
         },
         "The app 'Editor' is already configured in the 'Mail' Mode."},
        {"a website in use",
         [](ConfigurationForm& f) {
             f.websiteConfigs = {{QUuid::createUuid(), QStringLiteral("mail.example.org")}};
         },
         "The website 'mail.example.org' is already configured in the 'Mail' Mode."},
        {"a cloud model without a key",
         [](ConfigurationForm& f) {
             f.selectedTranscriptionProvider = ModelProvider::groq;
             f.selectedTranscriptionModelName = QStringLiteral("whisper-large-v3-turbo");
         },
         nullptr, "Add an API key for"},
        {"a whisper model not downloaded",
         [](ConfigurationForm& f) { f.selectedTranscriptionModelName = QStringLiteral("ggml-tiny"); }, nullptr,
         "Download the transcription model"},
        {"a model that no longer exists",
         [](ConfigurationForm& f) { f.selectedTranscriptionModelName = QStringLiteral("gone-model"); },
         "Select a transcription model."},
        {"AI processing without a connected provider",
         [](ConfigurationForm& f) {
             f.isAIEnhancementEnabled = true;
             f.selectedAIProvider = QStringLiteral("Anthropic");
             f.selectedAIModel = QStringLiteral("claude");
         },
         nullptr, "Anthropic is not connected: add its API key under AI Providers"},
        {"a complete mode", [](ConfigurationForm&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigurationView* editor = openAdd();
        ASSERT_TRUE(editor);
        editor->nameField()->setText(QStringLiteral("Work"));
        c.change(editor->mutableForm());
        editor->refresh();
        auto* reason = editor->findChild<QLabel*>(QStringLiteral("saveBlocker"));
        ASSERT_TRUE(reason);
        if (!c.alert) {
            EXPECT_FALSE(editor->saveButton()->isEnabled());
            EXPECT_TRUE(reason->isVisible());
            EXPECT_TRUE(reason->text().startsWith(QString::fromUtf8(c.reason))) << reason->text().toStdString();
            EXPECT_TRUE(showsEveryTextWhole(editor));
            editor->leaveWithoutSaving();
            continue;
        }
        ASSERT_TRUE(editor->saveButton()->isEnabled());
        EXPECT_FALSE(reason->isVisible());
        editor->saveButton()->click();
        if (!*c.alert) {
            EXPECT_FALSE(page->editor());
            EXPECT_TRUE(stored(QStringLiteral("Work")));
            continue;
        }
        QMessageBox* alert = editor->alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Cannot Save Mode"));
        EXPECT_EQ(alert->text(), QString::fromUtf8(c.alert));
        if (QString::fromUtf8(c.what) == QLatin1String("a name in use"))
            saveScreenshot(alert, QStringLiteral("mode-editor-cannot-save"));
        alertButton(alert, QStringLiteral("OK"))->click();
        EXPECT_EQ(page->editor(), editor);  // the form stays, with its state
        EXPECT_FALSE(stored(QStringLiteral("Work")));
        editor->leaveWithoutSaving();
        QTRY_VERIFY_WITH_TIMEOUT(!page->editor(), kWait);
    }
}

TEST_F(ModesPage, SavingAModeDeletedMeanwhileKeepsTheForm) {
    const PowerModeConfig work = makeMode(QStringLiteral("Work"));
    modes.addConfiguration(work);
    ConfigurationView* editor = openCard(QStringLiteral("Work"));
    ASSERT_TRUE(editor);
    editor->nameField()->setText(QStringLiteral("Work 2"));
    modes.removeConfiguration(work.id);
    editor->saveButton()->click();
    ASSERT_TRUE(editor->alert());
    EXPECT_TRUE(editor->alert()->text().contains(QStringLiteral("deleted")));
    EXPECT_EQ(page->editor(), editor);
    EXPECT_FALSE(stored(QStringLiteral("Work 2")));
}

TEST_F(ModesPage, EditDuplicateAndDeleteTheActiveMode) {
    PowerModeConfig work = makeMode(QStringLiteral("Work"));
    work.urlConfigs = QList<URLConfig>{{QUuid::createUuid(), QStringLiteral("github.com")}};
    modes.addConfiguration(work);
    modes.setActiveConfiguration(work);
    QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 2, kWait);

    // The default mode: fixed name, no delete; its context menu has no "Delete".
    ConfigurationView* editor = openCard(QStringLiteral("Default"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(child(editor, QStringLiteral("fixedName")));
    EXPECT_TRUE(child(editor, QStringLiteral("duplicateButton")));
    EXPECT_FALSE(child(editor, QStringLiteral("deleteButton")));
    saveScreenshot(editor, QStringLiteral("mode-editor-default"));
    editor->leaveWithoutSaving();
    std::unique_ptr<QMenu> menu(page->makeContextMenu(*modes.getDefaultConfiguration(), page.get()));
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{QStringLiteral("Edit"), QStringLiteral("Duplicate")}));

    // Duplicate from the editor copies the stored mode, not the unsaved edits.
    editor = openCard(QStringLiteral("Work"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->form().selectedLanguage, QStringLiteral("fr"));
    editor->nameField()->setText(QStringLiteral("Changed"));
    child<QPushButton>(editor, QStringLiteral("duplicateButton"))->click();
    EXPECT_FALSE(page->editor());
    const auto copy = stored(QStringLiteral("Work 1"));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->urlConfigs);
    EXPECT_FALSE(stored(QStringLiteral("Changed")));

    // Deleting the active mode: asked first, then the default mode is active and applied.
    Counter applied(Notifications::powerModeConfigurationApplied);
    editor = openCard(QStringLiteral("Work"));
    ASSERT_TRUE(editor);
    editor->nameField()->setText(QStringLiteral("Renamed"));
    child<QPushButton>(editor, QStringLiteral("deleteButton"))->click();
    QMessageBox* ask = editor->alert();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(),
              QStringLiteral("Are you sure you want to delete the 'Work' Mode? This action cannot be undone."));
    saveScreenshot(ask, QStringLiteral("mode-delete-confirmation"));
    alertButton(ask, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(page->editor(), editor);
    ASSERT_TRUE(stored(QStringLiteral("Work")));
    child<QPushButton>(editor, QStringLiteral("deleteButton"))->click();
    alertButton(editor->alert(), QStringLiteral("Delete"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->editor(), kWait);
    EXPECT_FALSE(stored(QStringLiteral("Work")));
    ASSERT_TRUE(modes.activeConfiguration());
    EXPECT_TRUE(modes.activeConfiguration()->isDefault);
    QTRY_COMPARE_WITH_TIMEOUT(applied.count, 1, kWait);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("auto"));

    // From the page: Delete asks, Cancel keeps.
    page->deleteConfiguration(*copy);
    ASSERT_TRUE(page->alert());
    EXPECT_EQ(page->alert()->text(),
              QStringLiteral("Are you sure you want to delete the 'Work 1' mode? This action cannot be undone."));
    alertButton(page->alert(), QStringLiteral("Delete"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!stored(QStringLiteral("Work 1")), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(page->cards().size(), 1, kWait);
}

// The formatting switches show what is in force: a mode stored without them (as earlier
// versions made the default mode) leaves the settings alone when applied, so its editor
// shows the settings, and saving it untouched changes nothing that is pasted. A new mode
// starts with both on; coming back to the default mode brings back what it saved.
TEST_F(ModesPage, FormattingSwitchesShowWhatIsPasted) {
    const QString spoken = QStringLiteral("This is the first line.\nThis is the second line.");
    const QString shaped = QStringLiteral("This is the first line. This is the second line. ");
    auto pasted = [&] {
        return TextInsertionFormatter::fitForInsertion(processTranscript(spoken, {}, defaults),
                                                       defaults.boolValue(QStringLiteral("AppendTrailingSpace")),
                                                       std::nullopt);
    };
    PowerModeConfig legacy = *modes.getDefaultConfiguration();
    legacy.isSmartInsertEnabled.reset();
    legacy.isTextFormattingEnabled.reset();
    modes.updateConfiguration(legacy);
    modes.setActiveConfiguration(legacy);
    Counter applied(Notifications::powerModeConfigurationApplied);
    auto switchTo = [&](const QString& name) {
        const auto mode = stored(name);
        ASSERT_TRUE(mode);
        modes.setActiveConfiguration(*mode);
        await(session.applyConfiguration(*mode));
    };
    auto switches = [](ConfigurationView* editor) {
        return std::pair{child<QCheckBox>(editor, QStringLiteral("smartInsertSwitch"))->isChecked(),
                         child<QCheckBox>(editor, QStringLiteral("textFormattingSwitch"))->isChecked()};
    };
    struct Row {
        const char* step;
        std::function<void()> act;
        QString pasted;
    };
    const Row rows[] = {
        {"a default mode without the switches", [&] { switchTo(QStringLiteral("Default")); }, spoken},
        {"the default mode edited and saved untouched",
         [&] {
             ConfigurationView* editor = openCard(QStringLiteral("Default"));
             ASSERT_TRUE(editor);
             EXPECT_EQ(switches(editor), std::pair(false, false)) << "the settings in force";
             const int before = applied.count;
             editor->saveButton()->click();
             QTRY_COMPARE_WITH_TIMEOUT(applied.count, before + 1, kWait);  // the active mode
             EXPECT_EQ(stored(QStringLiteral("Default"))->isSmartInsertEnabled, false);
             EXPECT_EQ(stored(QStringLiteral("Default"))->isTextFormattingEnabled, false);
         },
         spoken},
        {"a mode added with the switches as they start",
         [&] {
             ConfigurationView* editor = openAdd();
             ASSERT_TRUE(editor);
             EXPECT_EQ(switches(editor), std::pair(true, true));
             QTest::keyClicks(editor->nameField(), QStringLiteral("Chat"));
             editor->saveButton()->click();
             switchTo(QStringLiteral("Chat"));
         },
         shaped},
        {"back to the default mode", [&] { switchTo(QStringLiteral("Default")); }, spoken},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        row.act();
        EXPECT_EQ(pasted(), row.pasted);
    }
    // With the settings on, a mode without the switches shows them on.
    legacy = *stored(QStringLiteral("Default"));
    legacy.isSmartInsertEnabled.reset();
    modes.updateConfiguration(legacy);
    defaults.set(QStringLiteral("AppendTrailingSpace"), true);
    ConfigurationView* editor = openCard(QStringLiteral("Default"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(switches(editor), std::pair(true, false));
}

TEST_F(ModesPage, EnglishOnlyModelStoresEnglishAndAModeKeepsTheDefaultModel) {
    PowerModeConfig base = *modes.getDefaultConfiguration();
    base.selectedTranscriptionModelName = QStringLiteral("ggml-base");
    modes.updateConfiguration(base);
    PowerModeConfig work = makeMode(QStringLiteral("Work"));  // ggml-base, "fr"
    modes.addConfiguration(work);
    modes.setActiveConfiguration(work);
    ConfigurationView* editor = openCard(QStringLiteral("Work"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(child(editor, QStringLiteral("languageButton")));
    choose(child<QComboBox>(editor, QStringLiteral("transcriptionModel")), QStringLiteral("ggml-tiny.en"));
    QTRY_VERIFY_WITH_TIMEOUT(!child(editor, QStringLiteral("languageButton")), kWait);  // English only: no row
    saveScreenshot(editor, QStringLiteral("mode-editor-english-only"));
    Counter applied(Notifications::powerModeConfigurationApplied);
    editor->saveButton()->click();
    const auto saved = stored(QStringLiteral("Work"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->selectedTranscriptionModelName, QStringLiteral("ggml-tiny.en"));
    EXPECT_EQ(saved->selectedLanguage, QStringLiteral("en"));
    // The active mode was applied: its model is the current one, the default keeps its own.
    QTRY_COMPARE_WITH_TIMEOUT(applied.count, 1, kWait);
    ASSERT_TRUE(library->currentTranscriptionModel());
    EXPECT_EQ(library->currentTranscriptionModel()->name(), QStringLiteral("ggml-tiny.en"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("en"));
    EXPECT_EQ(modes.getDefaultConfiguration()->selectedTranscriptionModelName, QStringLiteral("ggml-base"));
}

TEST_F(ModesPage, AnUnsavedNewModeForgetsItsShortcut) {
    ConfigurationView* editor = openAdd();
    ASSERT_TRUE(editor && editor->shortcutRecorder());
    const QString name = PowerModeShortcutManager::shortcutName(editor->form().powerModeConfigId);
    editor->shortcutRecorder()->setFocus();
    QTest::keyClick(editor->shortcutRecorder(), Qt::Key_Space);
    QTest::keyClick(editor->shortcutRecorder(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(shortcuts->hasShortcut(name));
    child<QPushButton>(editor, QStringLiteral("backButton"))->click();
    EXPECT_FALSE(page->editor());
    EXPECT_FALSE(shortcuts->hasShortcut(name));
}

TEST_F(ModesPage, KeySheetStoresTheKeyAndTheProviderOpens) {
    ConfigurationView* editor = openAdd();
    ASSERT_TRUE(editor);
    editor->nameField()->setText(QStringLiteral("Cloud"));
    choose(child<QComboBox>(editor, QStringLiteral("transcriptionProvider")), QVariant::fromValue(ModelProvider::groq));
    QTRY_VERIFY_WITH_TIMEOUT(child(editor, QStringLiteral("addTranscriptionKey")), kWait);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    saveScreenshot(editor, QStringLiteral("mode-editor-no-key"));
    child<QPushButton>(editor, QStringLiteral("addTranscriptionKey"))->click();
    APIKeyEntrySheet* sheet = editor->apiKeySheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->keyField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->keyField()->setText(QStringLiteral(" gsk-test-key "));
    saveScreenshot(sheet, QStringLiteral("mode-api-key-sheet"));
    sheet->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->apiKeySheet(), kWait);
    EXPECT_EQ(keys->getAPIKey(QStringLiteral("Groq")), QStringLiteral(" gsk-test-key "));  // as typed
    QTRY_VERIFY_WITH_TIMEOUT(child(editor, QStringLiteral("transcriptionModel")), kWait);
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    // A key the keyring refused keeps the sheet open and says so.
    APIKeyEntrySheet refusing(QStringLiteral("Mistral"), std::nullopt, [](const QString&) { return false; });
    refusing.show();
    refusing.keyField()->setText(QStringLiteral("k"));
    refusing.saveButton()->click();
    EXPECT_TRUE(refusing.isVisible());
    EXPECT_TRUE(refusing.errorLine()->isVisible());
    EXPECT_FALSE(refusing.findChild<QPushButton*>(QStringLiteral("getAPIKeyLink")));
    saveScreenshot(&refusing, QStringLiteral("mode-api-key-sheet-error"));
}

// A provider's fetched model list is long: the editor offers it in the searchable
// picker, whose popover opens on the screen, and the choice is the mode's model.
TEST_F(ModesPage, FetchedModelListIsChosenInTheSearchablePicker) {
    page.reset();
    session.configure(nullptr, nullptr);
    enhancement.reset();
    const QStringList fetched{QStringLiteral("anthropic/claude-3.5-sonnet"), QStringLiteral("openai/gpt-4o"),
                              QStringLiteral("meta-llama/llama-3.1-70b-instruct")};
    defaults.set(settings::openRouterModels, fetched);
    ai = std::make_unique<AIService>(defaults, *keys);
    enhancement = std::make_unique<AIEnhancementService>(*ai, *store);
    session.configure(controller.get(), enhancement.get());
    keys->saveAPIKey(QStringLiteral("sk-test"), toText(AIProvider::openRouter));
    page = std::make_unique<PowerModeView>(services());
    showAtMainWindowPlace(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));

    ConfigurationView* editor = openAdd();
    ASSERT_TRUE(editor);
    child<QCheckBox>(editor, QStringLiteral("aiSwitch"))->setChecked(true);
    choose(child<QComboBox>(editor, QStringLiteral("aiProvider")), int(AIProvider::openRouter));
    QTRY_VERIFY_WITH_TIMEOUT(child<SearchableModelPicker>(editor, QStringLiteral("aiModel")), kWait);
    auto* picker = child<SearchableModelPicker>(editor, QStringLiteral("aiModel"));
    picker->setPopoverShown(true);
    ASSERT_TRUE(picker->isPopoverShown());
    QWidget* popover = picker->list()->window();
    EXPECT_TRUE(isInsideItsScreen(popover));
    picker->searchField()->setText(QStringLiteral("GPT"));
    ASSERT_EQ(picker->list()->count(), 1);
    saveScreenScreenshot(QStringLiteral("mode-model-picker"));
    Q_EMIT picker->list()->itemActivated(picker->list()->item(0));
    EXPECT_EQ(editor->form().selectedAIModel, std::optional(QStringLiteral("openai/gpt-4o")));
    EXPECT_FALSE(picker->isPopoverShown());
}

TEST_F(ModesPage, AIProcessingRowsAndThePresetPicker) {
    keys->saveAPIKey(QStringLiteral("sk-test"), QStringLiteral("Anthropic"));
    ConfigurationView* editor = openAdd();
    ASSERT_TRUE(editor);
    editor->nameField()->setText(QStringLiteral("Writer"));
    EXPECT_FALSE(child(editor, QStringLiteral("aiProvider")));
    child<QCheckBox>(editor, QStringLiteral("aiSwitch"))->setChecked(true);
    ASSERT_TRUE(child(editor, QStringLiteral("aiProvider")));
    ASSERT_TRUE(editor->form().selectedPromptId);  // the first preset
    // A new mode starts with the one connected provider, ready to save.
    EXPECT_EQ(editor->form().selectedAIProvider, std::optional(QStringLiteral("Anthropic")));
    EXPECT_EQ(editor->form().selectedAIModel,
              std::optional(defaultModel(AIProvider::anthropic, UserDefaults::standard())));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(child(editor, QStringLiteral("deepContextSwitch")));
    choose(child<QComboBox>(editor, QStringLiteral("aiProvider")), int(AIProvider::anthropic));
    QTRY_COMPARE_WITH_TIMEOUT(editor->form().selectedAIModel,
                              std::optional(defaultModel(AIProvider::anthropic, UserDefaults::standard())), kWait);
    ASSERT_TRUE(child(editor, QStringLiteral("aiModel")));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    choose(child<QComboBox>(editor, QStringLiteral("aiProvider")), int(AIProvider::mistral));
    QTRY_VERIFY_WITH_TIMEOUT(child(editor, QStringLiteral("addAIKey")), kWait);
    EXPECT_FALSE(editor->form().selectedAIModel);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    choose(child<QComboBox>(editor, QStringLiteral("aiProvider")), int(AIProvider::mlxLocal));
    QTRY_VERIFY_WITH_TIMEOUT(child(editor, QStringLiteral("configureAI")), kWait);
    saveScreenshot(editor, QStringLiteral("mode-editor-ai"));

    child<QPushButton>(editor, QStringLiteral("presetButton"))->click();
    PresetPickerPopover* picker = editor->presetPicker();
    ASSERT_TRUE(picker);
    const QList<QUuid> all = picker->shownPresets();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(picker->chipTitles().first(), QStringLiteral("All"));
    picker->setFilter(PresetPickerPopover::Filter::custom);  // built-in presets only here
    EXPECT_TRUE(picker->shownPresets().isEmpty());
    EXPECT_TRUE(picker->findChild<QLabel*>(QStringLiteral("noPresets")));
    picker->setFilter(PresetPickerPopover::Filter::all);
    // On the screen whole, its segments and wrapped chips shown.
    EXPECT_TRUE(kScreen);
    EXPECT_TRUE(isInsideItsScreen(picker));
    EXPECT_TRUE(showsEveryTextWhole(picker));
    auto* custom = picker->findChild<QPushButton*>(QStringLiteral("filter_Custom"));
    ASSERT_TRUE(custom);
    EXPECT_TRUE(picker->rect().contains(QRect(custom->mapTo(picker, QPoint(0, 0)), custom->size())));
    saveScreenshot(picker, QStringLiteral("mode-preset-picker"));
    saveScreenScreenshot(QStringLiteral("mode-preset-picker-placed"));
    const QUuid chosen = all.last();
    picker->findChild<QPushButton*>(QStringLiteral("preset_") + chosen.toString(QUuid::WithoutBraces))->click();
    QTRY_COMPARE_WITH_TIMEOUT(editor->form().selectedPromptId, std::optional(chosen), kWait);
}
