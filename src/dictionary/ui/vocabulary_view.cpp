#include "dictionary/ui/vocabulary_view.h"

#include "dictation/text/word_replacement_service.h"
#include "dictionary/localized_order.h"
#include "dictionary/ui/dictionary_widgets.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/ui_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {
namespace {

constexpr int kChipAreaMaxHeight = 200;

// Keeps the chip area as tall as its chips need, up to its maximum.
class ChipScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int width = viewport()->width() > 0 ? viewport()->width() : 400;
        const int content = widget() ? widget()->heightForWidth(width) : 0;
        return {width, std::min(kChipAreaMaxHeight, std::max(content, 0) + 2 * frameWidth())};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        updateGeometry();
    }
};

}  // namespace

QString rawValue(VocabularySortMode mode) {
    return mode == VocabularySortMode::wordDesc ? QStringLiteral("wordDesc") : QStringLiteral("wordAsc");
}

VocabularyWordView::VocabularyWordView(const VocabularyWord& item, std::function<void()> onDelete, QWidget* parent)
    : QFrame(parent), m_item(item), m_onDelete(std::move(onDelete)) {
    setObjectName(QStringLiteral("vocabularyChip"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(item.word);
    setAccessibleDescription(QStringLiteral("Press Delete to remove the word"));
    setStyleSheet(
        QStringLiteral("QFrame#vocabularyChip { border: 1px solid palette(mid); border-radius: 6px; }"
                       "QFrame#vocabularyChip:focus { border: 1px solid palette(highlight); }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->setSpacing(6);
    auto* word = plainLabel(item.word, this);
    word->setObjectName(QStringLiteral("wordLabel"));
    layout->addWidget(word);
    QToolButton* remove = rowSymbolButton("removeWordButton", QStringLiteral("xmark.circle.fill"),
                                          QColor(0xff, 0x3b, 0x30), QStringLiteral("Remove word"), this);
    remove->setFocusPolicy(Qt::NoFocus);  // the chip itself takes Delete
    setProperty("keyboardOperatesChildren", true);
    connect(remove, &QToolButton::clicked, this, [this] { m_onDelete(); });
    layout->addWidget(remove);
}

void VocabularyWordView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        m_onDelete();
        return;
    }
    QFrame::keyPressEvent(event);
}

VocabularyView::VocabularyView(DataStore& modelContext, UserDefaults& defaults, WhisperPrompt* whisperPrompt,
                               QWidget* parent)
    : QWidget(parent), m_modelContext(modelContext), m_defaults(defaults), m_whisperPrompt(whisperPrompt) {
    setObjectName(QStringLiteral("vocabularyView"));
    if (m_defaults.stringValue(settings::vocabularySortMode) == QStringLiteral("wordDesc"))
        m_sortMode = VocabularySortMode::wordDesc;

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    auto* infoIcon = new QLabel;
    infoIcon->setPixmap(presetIconImage(QStringLiteral("info.circle.fill"), 16, dictionarySymbolBlue())
                            .pixmap(QSize(16, 16), devicePixelRatioF()));
    layout->addWidget(infoBox(
        infoIcon, QStringLiteral("Add words to help Quillsong recognize them properly. (Requires AI enhancement)"),
        this));

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_field = entryField("newWordField", QStringLiteral("Add word to vocabulary"),
                         QStringLiteral("Add word to vocabulary"), this);
    inputRow->addWidget(m_field, 1);
    m_addButton = addButton("addWordButton", QStringLiteral("Add word"), this);
    inputRow->addWidget(m_addButton);
    layout->addLayout(inputRow);
    connect(m_field, &QLineEdit::returnPressed, this, &VocabularyView::addWords);
    connect(m_field, &QLineEdit::textChanged, this, &VocabularyView::updateAddButton);
    connect(m_addButton, &QToolButton::clicked, this, &VocabularyView::addWords);

    m_listBlock = new QWidget(this);
    m_listBlock->setObjectName(QStringLiteral("vocabularyListBlock"));
    auto* block = new QVBoxLayout(m_listBlock);
    block->setContentsMargins(0, 4, 0, 0);
    block->setSpacing(12);
    m_sortButton = new QPushButton(m_listBlock);
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setFlat(true);
    m_sortButton->setToolTip(QStringLiteral("Sort alphabetically"));
    m_sortButton->setStyleSheet(QStringLiteral("text-align: left;"));
    connect(m_sortButton, &QPushButton::clicked, this, &VocabularyView::toggleSort);
    block->addWidget(m_sortButton, 0, Qt::AlignLeft);
    m_chipScroll = new ChipScrollArea(m_listBlock);
    m_chipScroll->setObjectName(QStringLiteral("vocabularyChipArea"));
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipArea = new QWidget;
    m_chips = new FlowLayout(m_chipArea, 8);
    m_chips->setContentsMargins(0, 4, 0, 4);
    m_chipScroll->setWidget(m_chipArea);
    block->addWidget(m_chipScroll);
    layout->addWidget(m_listBlock);
    layout->addStretch();

    setTabOrder(m_field, m_addButton);
    setTabOrder(m_addButton, m_sortButton);
    connect(&m_modelContext, &DataStore::vocabularyWordsChanged, this, &VocabularyView::reload);
    updateAddButton();
    reload();
}

void VocabularyView::updateAddButton() { m_addButton->setVisible(!m_field->text().isEmpty()); }

void VocabularyView::alert(const QString& message) {
    showDictionaryMessage(this, QStringLiteral("Vocabulary"), message);
}

QList<VocabularyWord> VocabularyView::sortedItems() const {
    QList<VocabularyWord> items = m_vocabularyWords;
    const QCollator collator = localizedCollator(false);
    const bool ascending = m_sortMode == VocabularySortMode::wordAsc;
    std::stable_sort(items.begin(), items.end(), [&](const VocabularyWord& a, const VocabularyWord& b) {
        const int order = collator.compare(a.word, b.word);
        return ascending ? order < 0 : order > 0;
    });
    return items;
}

void VocabularyView::reload() {
    m_vocabularyWords = m_modelContext.vocabularyWords();
    // Keep the keyboard on the chip area when the focused chip goes away.
    const bool chipHadFocus = m_chipArea->isAncestorOf(QApplication::focusWidget());
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        // A chip may be the one whose delete action is running now.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    m_listBlock->setVisible(!m_vocabularyWords.isEmpty());
    m_sortButton->setText(QStringLiteral("Vocabulary Words (%1)").arg(m_vocabularyWords.size()));
    m_sortButton->setIcon(uiIcon(m_sortMode == VocabularySortMode::wordAsc ? UiSymbol::up : UiSymbol::down));
    m_sortButton->setLayoutDirection(Qt::RightToLeft);  // the chevron after the title
    m_sortButton->setAccessibleName(
        QStringLiteral("Vocabulary Words (%1), sorted %2")
            .arg(m_vocabularyWords.size())
            .arg(m_sortMode == VocabularySortMode::wordAsc ? QStringLiteral("A to Z") : QStringLiteral("Z to A")));
    QWidget* previous = m_sortButton;
    for (const VocabularyWord& record : sortedItems()) {
        auto* chip = new VocabularyWordView(
            record, [this, record] { removeWord(record); }, m_chipArea);
        m_chips->addWidget(chip);
        chip->setVisible(true);  // at once, not when the layout gets to it
        setTabOrder(previous, chip);
        previous = chip;
    }
    m_chipArea->adjustSize();
    m_chipScroll->updateGeometry();
    if (chipHadFocus) {
        if (m_chips->count() > 0) m_chips->itemAt(0)->widget()->setFocus();
        else m_field->setFocus();
    }
}

void VocabularyView::addWords() {
    const QString trimmed = m_field->text().trimmed();
    if (trimmed.isEmpty()) return;
    const QStringList pieces = WordReplacementService::spellings(trimmed);
    if (pieces.isEmpty()) return;
    QSet<QString> stored;
    for (const VocabularyWord& record : std::as_const(m_vocabularyWords)) stored.insert(record.word.toLower());
    if (pieces.size() == 1) {
        const QString& piece = pieces.constFirst();
        if (stored.contains(piece.toLower())) {
            alert(QStringLiteral("'%1' is already in the vocabulary").arg(piece));
            return;
        }
        if (addWord(piece)) m_field->clear();
        return;
    }
    // The input stays in the field while a word of it could not be stored.
    bool allStored = true;
    QSet<QString> added;
    for (const QString& piece : pieces) {
        const QString folded = piece.toLower();
        if (stored.contains(folded) || added.contains(folded)) continue;
        added.insert(folded);
        allStored = addWord(piece) && allStored;
    }
    if (allStored) m_field->clear();
}

bool VocabularyView::addWord(const QString& text) {
    const QString word = text.trimmed();
    for (const VocabularyWord& record : m_modelContext.vocabularyWords())
        if (record.word.toLower() == word.toLower()) return true;
    VocabularyWord record;
    record.word = word;
    record.dateAdded = QDateTime::currentDateTime();
    if (m_modelContext.insert(record)) return true;
    alert(QStringLiteral("Failed to add word: ") + m_modelContext.lastError());
    return false;
}

void VocabularyView::removeWord(const VocabularyWord& record) {
    if (!m_modelContext.remove(record)) {
        alert(QStringLiteral("Failed to remove word: ") + m_modelContext.lastError());
        reload();
    }
}

void VocabularyView::toggleSort() {
    m_sortMode = m_sortMode == VocabularySortMode::wordAsc ? VocabularySortMode::wordDesc : VocabularySortMode::wordAsc;
    m_defaults.set(settings::vocabularySortMode, rawValue(m_sortMode));
    reload();
}

}  // namespace quillsong
