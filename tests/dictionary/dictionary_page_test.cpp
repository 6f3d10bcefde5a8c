// The Dictionary page driven by keyboard and mouse against a real store file.
#include "dictation/text/word_replacement_service.h"
#include "support/screenshots.h"
#include "dictionary/ui/dictionary_settings_view.h"
#include "dictionary/ui/edit_replacement_sheet.h"
#include "dictionary/ui/vocabulary_view.h"
#include "dictionary/ui/word_replacement_view.h"
#include "dictionary_fixture.h"
#include "model/settings/settings_keys.h"
#include "ui/common/preset_icon_view.h"

#include <QApplication>
#include <QLabel>
#include <QFileDialog>
#include <QTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTextDocument>
#include <QTreeWidget>

#include <cstdlib>

namespace quillsong::test {
namespace {

class DictionaryPageTest : public DictionaryFixture {
protected:
    void SetUp() override {
        DictionaryFixture::SetUp();
        page = std::make_unique<DictionarySettingsView>(*store, *defaults, nullptr);
        page->resize(800, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <class T>
    T* child(const char* name, QWidget* in = nullptr) {
        T* found = (in ? in : page.get())->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    WordReplacementView* replacements() { return qobject_cast<WordReplacementView*>(page->sectionList()); }
    VocabularyView* vocabulary() { return qobject_cast<VocabularyView*>(page->sectionList()); }

    // The text of the open alert, which is then closed; empty when none is open.
    QString takeAlert() {
        QCoreApplication::processEvents();
        for (QMessageBox* box : page->findChildren<QMessageBox*>()) {
            if (!box->isVisible()) continue;
            const QString text = box->windowTitle() + QStringLiteral(": ") + box->text();
            QTest::keyClick(box, Qt::Key_Return);
            QCoreApplication::processEvents();
            return text;
        }
        return {};
    }

    void type(QWidget* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    QStringList listed() {
        QStringList rows;
        auto* list = child<QTreeWidget>("replacementList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + u'=' + list->topLevelItem(i)->text(2);
        return rows;
    }
    QStringList chips() {
        QStringList words;
        for (auto* chip : page->findChildren<VocabularyWordView*>())
            if (chip->isVisibleTo(page.get())) words << chip->item().word;
        return words;
    }

    std::unique_ptr<DictionarySettingsView> page;
};

TEST_F(DictionaryPageTest, ReplacementsAreAddedEditedSortedAndRemoved) {
    ASSERT_TRUE(replacements());
    EXPECT_TRUE(child<QAbstractButton>("replacementsCard")->isChecked());
    EXPECT_FALSE(child<QWidget>("replacementListBlock")->isVisible());
    auto* original = child<QLineEdit>("originalField");
    auto* replacement = child<QLineEdit>("replacementField");
    auto* add = child<QToolButton>("addReplacementButton");
    EXPECT_FALSE(add->isVisible());

    // Typed with blanks around it, confirmed with Return in the replacement field.
    type(original, QStringLiteral("  teh ,hte "));
    EXPECT_TRUE(add->isVisible());
    EXPECT_FALSE(add->isEnabled());
    type(replacement, QStringLiteral(" the "));
    QTest::keyClick(replacement, Qt::Key_Return);
    EXPECT_EQ(rules(), QStringList{"teh ,hte=the"});
    EXPECT_TRUE(original->text().isEmpty());
    EXPECT_TRUE(replacement->text().isEmpty());
    EXPECT_EQ(listed(), QStringList{"teh ,hte=the"});
    saveScreenshot(page.get(), QStringLiteral("dictionary-replacements"));
    // The header's description wraps within its limit, every line of it shown.
    auto* description = child<QLabel>("pageSubtitle");
    EXPECT_LE(description->width(), 500);
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    // The next dictation uses the new rule.
    EXPECT_EQ(WordReplacementService::applyReplacements(QStringLiteral("teh cat"), *store), QStringLiteral("the cat"));

    // A duplicate original is refused, whatever its case; the fields keep their text.
    type(original, QStringLiteral("foo, HTE"));
    type(replacement, QStringLiteral("x"));
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(takeAlert(), QStringLiteral("Word Replacement: 'HTE' already exists in word replacements"));
    EXPECT_EQ(rules().size(), 1);
    EXPECT_EQ(original->text(), QStringLiteral("foo, HTE"));
    original->clear();
    type(original, QStringLiteral(", ,"));
    QTest::keyClick(replacement, Qt::Key_Return);  // nothing left to add: no alert
    EXPECT_EQ(takeAlert(), QString());
    original->clear();
    replacement->clear();
    type(original, QStringLiteral("apple"));
    type(replacement, QStringLiteral("zebra"));
    QTest::keyClick(replacement, Qt::Key_Return);
    type(original, QStringLiteral("Banana"));
    type(replacement, QStringLiteral("Yak"));
    QTest::keyClick(replacement, Qt::Key_Return);

    EXPECT_EQ(listed(), (QStringList{"apple=zebra", "Banana=Yak", "teh ,hte=the"}));
    QTest::mouseClick(child<QPushButton>("originalHeader"), Qt::LeftButton);
    EXPECT_EQ(listed(), (QStringList{"teh ,hte=the", "Banana=Yak", "apple=zebra"}));
    QTest::mouseClick(child<QPushButton>("replacementHeader"), Qt::LeftButton);
    EXPECT_EQ(listed(), (QStringList{"teh ,hte=the", "Banana=Yak", "apple=zebra"}));
    EXPECT_EQ(replacements()->sortMode(), WordReplacementView::SortMode::replacementAsc);
    QTest::mouseClick(child<QPushButton>("replacementHeader"), Qt::LeftButton);
    EXPECT_EQ(listed(), (QStringList{"apple=zebra", "Banana=Yak", "teh ,hte=the"}));
    EXPECT_EQ(defaults->stringValue(settings::wordReplacementSortMode), QStringLiteral("replacementDesc"));

    // Return on the selected row opens the sheet; the edit is saved with Return.
    auto* list = child<QTreeWidget>("replacementList");
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(2));
    QTest::keyClick(list, Qt::Key_Return);
    EditReplacementSheet* sheet = replacements()->editingSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto* sheetOriginal = child<QLineEdit>("originalField", sheet);
    auto* sheetReplacement = child<QPlainTextEdit>("replacementEditor", sheet);
    EXPECT_EQ(sheetOriginal->text(), QStringLiteral("teh ,hte"));
    // Another rule's original is refused, and the sheet stays open.
    sheetOriginal->selectAll();
    QTest::keyClicks(sheetOriginal, QStringLiteral("Apple"));
    QTest::keyClick(sheetOriginal, Qt::Key_Return);
    EXPECT_EQ(takeAlert(), QStringLiteral("Word Replacement: 'Apple' already exists in word replacements"));
    EXPECT_TRUE(sheet->isVisible());
    // Its own originals do not count; the replacement is kept as typed.
    sheetOriginal->selectAll();
    QTest::keyClicks(sheetOriginal, QStringLiteral("teh, tehh"));
    sheetReplacement->selectAll();
    QTest::keyClicks(sheetReplacement, QStringLiteral("the "));
    sheetOriginal->setFocus();
    QTest::keyClick(sheetOriginal, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(replacements()->editingSheet() && replacements()->editingSheet()->isVisible());
    EXPECT_TRUE(rules().contains(QStringLiteral("teh, tehh=the ")));
    EXPECT_EQ(WordReplacementService::applyReplacements(QStringLiteral("tehh"), *store), QStringLiteral("the "));

    // Escape leaves the rule as it was.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Return);
    sheet = replacements()->editingSheet();
    ASSERT_TRUE(sheet);
    child<QLineEdit>("originalField", sheet)->setText(QStringLiteral("changed"));
    QTest::keyClick(child<QLineEdit>("originalField", sheet), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rules().contains(QStringLiteral("apple=zebra")));

    // Delete removes the selected rule; the last one gone hides the list block.
    list->setFocus();
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(rules().size(), 2);
    EXPECT_FALSE(rules().contains(QStringLiteral("apple=zebra")));
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(rules().isEmpty());
    EXPECT_FALSE(child<QWidget>("replacementListBlock")->isVisible());
    EXPECT_EQ(WordReplacementService::applyReplacements(QStringLiteral("tehh"), *store), QStringLiteral("tehh"));
}

TEST_F(DictionaryPageTest, VocabularyWordsAreAddedSortedAndRemoved) {
    addWord(QStringLiteral("Kubernetes"));
    QTest::mouseClick(child<QAbstractButton>("spellingsCard"), Qt::LeftButton);
    ASSERT_TRUE(vocabulary());
    EXPECT_TRUE(child<QAbstractButton>("spellingsCard")->isChecked());
    EXPECT_FALSE(child<QAbstractButton>("replacementsCard")->isChecked());
    saveScreenshot(page.get(), QStringLiteral("dictionary-vocabulary"));
    auto* field = child<QLineEdit>("newWordField");

    type(field, QStringLiteral("kubernetes"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(takeAlert(), QStringLiteral("Vocabulary: 'kubernetes' is already in the vocabulary"));
    EXPECT_EQ(field->text(), QStringLiteral("kubernetes"));
    field->clear();

    type(field, QStringLiteral(" cherry, apple,, Banana , APPLE, kubernetes,"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(takeAlert(), QString());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(words(), (QStringList{"Kubernetes", "cherry", "apple", "Banana"}));
    EXPECT_EQ(chips(), (QStringList{"apple", "Banana", "cherry", "Kubernetes"}));
    EXPECT_TRUE(child<QPushButton>("sortButton")->text().startsWith(QStringLiteral("Vocabulary Words (4)")));

    QTest::mouseClick(child<QPushButton>("sortButton"), Qt::LeftButton);
    EXPECT_EQ(chips(), (QStringList{"Kubernetes", "cherry", "Banana", "apple"}));
    EXPECT_EQ(defaults->stringValue(settings::vocabularySortMode), QStringLiteral("wordDesc"));

    // Delete on the focused chip removes that word.
    VocabularyWordView* banana = nullptr;
    for (auto* chip : page->findChildren<VocabularyWordView*>())
        if (chip->item().word == QStringLiteral("Banana")) banana = chip;
    ASSERT_TRUE(banana);
    banana->setFocus();
    QTest::keyClick(banana, Qt::Key_Delete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(words(), (QStringList{"Kubernetes", "cherry", "apple"}));
    EXPECT_EQ(chips(), (QStringList{"Kubernetes", "cherry", "apple"}));

    // The sort direction is read again by the next page; a half-typed word is not kept.
    type(field, QStringLiteral("half"));
    QTest::mouseClick(child<QAbstractButton>("replacementsCard"), Qt::LeftButton);
    QTest::mouseClick(child<QAbstractButton>("spellingsCard"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(vocabulary()->sortMode(), VocabularySortMode::wordDesc);
    EXPECT_TRUE(child<QLineEdit>("newWordField")->text().isEmpty());
}

// The cards' symbols are the application's own drawings, so they show whatever icon theme
// is installed: the selected card's in blue, the other's in the secondary colour.
TEST_F(DictionaryPageTest, SectionCardSymbolsAreOurOwnAndBlueOnlyWhenSelected) {
    auto* replacementsCard = child<SectionCard>("replacementsCard");
    auto* spellingsCard = child<SectionCard>("spellingsCard");
    ASSERT_TRUE(replacementsCard && spellingsCard);
    EXPECT_EQ(replacementsCard->symbol(), QStringLiteral("arrow.2.squarepath"));
    EXPECT_EQ(spellingsCard->symbol(), QStringLiteral("character.book.closed.fill"));
    for (const SectionCard* card : {replacementsCard, spellingsCard})
        EXPECT_EQ(presetIconSource(card->symbol()), IconSource::builtInSymbol) << card->symbol().toStdString();
    for (const char* name : {"importButton", "exportButton"}) EXPECT_FALSE(child<QToolButton>(name)->icon().isNull());

    // Pixels of the symbols' blue (the selection's outline is the palette's accent, not this).
    const auto bluePixels = [](QWidget* card) {
        const QImage image = card->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - 0x0a) < 12 && std::abs(c.green() - 0x84) < 12 && c.blue() > 240) ++count;
            }
        return count;
    };
    EXPECT_GT(bluePixels(replacementsCard), 40);
    EXPECT_EQ(bluePixels(spellingsCard), 0);
    QTest::mouseClick(spellingsCard, Qt::LeftButton);
    EXPECT_EQ(bluePixels(replacementsCard), 0);
    EXPECT_GT(bluePixels(spellingsCard), 40);
}

TEST_F(DictionaryPageTest, AFailedAddIsToldAndLeavesNothing) {
    QTest::mouseClick(child<QAbstractButton>("spellingsCard"), Qt::LeftButton);
    failInsertsInto("VocabularyWord");
    auto* field = child<QLineEdit>("newWordField");
    type(field, QStringLiteral("alpha"));
    QTest::keyClick(field, Qt::Key_Return);
    const QString alert = takeAlert();
    EXPECT_TRUE(alert.startsWith(QStringLiteral("Vocabulary: Failed to add word: "))) << alert.toStdString();
    EXPECT_TRUE(words().isEmpty());
    EXPECT_TRUE(chips().isEmpty());
    EXPECT_EQ(field->text(), QStringLiteral("alpha")) << "the typed word is not lost";
}

// Answers the next file dialog with `path` (none: cancels it) once it is on screen,
// again until it closes (an open dialog accepts a file only once it has listed it).
void answerFileDialog(const QString& path, int tries = 200) {
    if (tries == 0) return;
    QTimer::singleShot(50, [path, tries] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog) {
            if (path.isEmpty()) return dialog->reject();
            // Typed into its name field, as a user would.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it, QDialog offers it
            if (!dialog->isVisible()) return;
        }
        answerFileDialog(path, tries - 1);
    });
}

TEST_F(DictionaryPageTest, TheFileButtonsExportAndImportThroughFileDialogs) {
    addWord(QStringLiteral("Kubernetes"));
    addRule(QStringLiteral("teh"), QStringLiteral("the"));
    const QString path = dir.filePath(QStringLiteral("Quillsong_Dictionary.json"));
    answerFileDialog(path);
    QTest::mouseClick(child<QToolButton>("exportButton"), Qt::LeftButton);
    EXPECT_EQ(takeAlert(),
              QStringLiteral("Export Successful: Dictionary data exported successfully to Quillsong_Dictionary.json."));
    ASSERT_TRUE(QFileInfo::exists(path));

    answerFileDialog({});
    QTest::mouseClick(child<QToolButton>("importButton"), Qt::LeftButton);
    EXPECT_EQ(takeAlert(), QStringLiteral("Import Canceled: Import operation was canceled."));

    auto other = DataStore::open(dir.filePath(QStringLiteral("other.store")));
    ASSERT_TRUE(other);
    DictionarySettingsView otherPage(*other, *defaults, nullptr);
    otherPage.show();
    answerFileDialog(path);
    QTest::mouseClick(otherPage.findChild<QToolButton*>(QStringLiteral("importButton")), Qt::LeftButton);
    // The file is parsed off the main thread; the outcome comes once it is merged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherPage.findChild<QMessageBox*>() != nullptr; }, 30000));
    auto* box = otherPage.findChild<QMessageBox*>();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Import Successful"));
    EXPECT_EQ(other->vocabularyWords().size(), 1);
    EXPECT_EQ(other->wordReplacements().size(), 1);
    // The list on screen follows the import.
    QTreeWidget* list = otherPage.findChild<QTreeWidget*>(QStringLiteral("replacementList"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->topLevelItemCount(), 1);
}

TEST_F(DictionaryPageTest, RuleTooltipsShowTheTextAsWritten) {
    const QString html = QStringLiteral("<img src=\"file:///etc/x.png\"><b>bold</b>");
    type(child<QLineEdit>("originalField"), html);
    type(child<QLineEdit>("replacementField"), QStringLiteral("<i>it</i>"));
    QTest::keyClick(child<QLineEdit>("replacementField"), Qt::Key_Return);
    auto* list = child<QTreeWidget>("replacementList");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // What a tooltip renders: the rule's text, not markup made of it.
    for (auto [column, expected] : {std::pair{0, html}, std::pair{2, QStringLiteral("<i>it</i>")}}) {
        QTextDocument rendered;
        rendered.setHtml(list->topLevelItem(0)->toolTip(column));
        EXPECT_EQ(rendered.toPlainText(), expected) << column;
    }
}

}  // namespace
}  // namespace quillsong::test
