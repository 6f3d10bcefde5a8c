/*
 * Keeps a sortable table of replacement rules in step with the store and takes new rules from two
 * text fields. Adding and removing change the store, not the rows: reload is connected to the
 * store's change signal and rebuilds the whole table from a fresh copy. Each row carries its
 * rule's persistent id, by which currentRule turns the current row back into a rule for the Return
 * and Delete keys. The sort mode is read from the user defaults on construction, written back on
 * each header click, and drives both the row order and the header marks.
 */
#include "dictionary/ui/word_replacement_view.h"

#include "ui/common/plain_tooltip.h"

#include "dictation/text/word_replacement_service.h"
#include "dictionary/localized_order.h"
#include "dictionary/replacement_rules.h"
#include "dictionary/ui/dictionary_widgets.h"
#include "dictionary/ui/edit_replacement_sheet.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/ui_icons.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {
namespace {

// Item data role for the rule's persistent id. It is set on originalColumn only, so it has to be
// read from that column.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kListMaxHeight = 300;
// The values are the tree's column indexes in display order, and setColumnCount in the constructor
// has to match their number.
enum Column { originalColumn, arrowColumn, replacementColumn, actionsColumn };

QLabel* arrowLabel(QWidget* parent) {
    auto* arrow = plainLabel(QString(), parent);
    setSymbol(arrow, UiSymbol::arrowRight);
    return arrow;
}

QWidget* exampleBox(const QString& original, const QString& replacement, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    // The returned layout has no parent until row->addLayout adopts it. The labels are children of
    // box from the start, so they go when the box goes.
    auto column = [&](const QString& label, const QString& text) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        auto* caption = plainLabel(label, box);
        caption->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(caption);
        stack->addWidget(plainLabel(text, box));
        return stack;
    };
    row->addLayout(column(QStringLiteral("Original:"), original));
    row->addWidget(arrowLabel(box));
    row->addLayout(column(QStringLiteral("Replacement:"), replacement));
    row->addStretch();
    return box;
}

}  // namespace

// Qt::Popup makes this a top-level window that closes on a click outside it, even with a parent.
// Closing only hides it unless the caller sets WA_DeleteOnClose, as the info button's handler
// does.
WordReplacementInfoPopover::WordReplacementInfoPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("wordReplacementInfoPopover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    auto* title = plainLabel(QStringLiteral("How to use Word Replacements"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* notation = new QVBoxLayout;
    notation->setSpacing(8);
    auto* hint = plainLabel(QStringLiteral("Separate multiple originals with commas:"), this);
    hint->setForegroundRole(QPalette::PlaceholderText);
    notation->addWidget(hint);
    auto* sample = plainLabel(QStringLiteral("Quill Song, Quillsong, Quilsong"), this);
    sample->setFrameShape(QFrame::StyledPanel);
    sample->setContentsMargins(8, 8, 8, 8);
    notation->addWidget(sample);
    layout->addLayout(notation);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* examples = plainLabel(QStringLiteral("Examples"), this);
    examples->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(examples);
    layout->addWidget(exampleBox(QStringLiteral("my website link"), QStringLiteral("https://quillsong.app"), this));
    layout->addWidget(exampleBox(QStringLiteral("Quill Song, Quillsong"), QStringLiteral("Quillsong"), this));
}

// These strings are what the defaults hold between runs and what the constructor compares with.
// Renaming one makes a choice stored under the old string fall back to originalAsc.
QString WordReplacementView::rawValue(SortMode mode) {
    switch (mode) {
    case SortMode::originalAsc: return QStringLiteral("originalAsc");
    case SortMode::originalDesc: return QStringLiteral("originalDesc");
    case SortMode::replacementAsc: return QStringLiteral("replacementAsc");
    case SortMode::replacementDesc: return QStringLiteral("replacementDesc");
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new mode is left out.
    return QStringLiteral("originalAsc");
}

WordReplacementView::WordReplacementView(DataStore& modelContext, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_modelContext(modelContext), m_defaults(defaults) {
    setObjectName(QStringLiteral("wordReplacementView"));
    // With nothing stored, or a text that matches no mode, m_sortMode keeps its initial
    // originalAsc.
    if (const std::optional<QString> stored = m_defaults.stringValue(settings::wordReplacementSortMode)) {
        for (SortMode mode :
             {SortMode::originalAsc, SortMode::originalDesc, SortMode::replacementAsc, SortMode::replacementDesc})
            if (rawValue(mode) == *stored) m_sortMode = mode;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    m_infoButton = new QToolButton;
    m_infoButton->setObjectName(QStringLiteral("infoButton"));
    m_infoButton->setAutoRaise(true);
    m_infoButton->setIcon(presetIconImage(QStringLiteral("info.circle.fill"), 16, dictionarySymbolBlue()));
    m_infoButton->setToolTip(QStringLiteral("How to use Word Replacements"));
    m_infoButton->setAccessibleName(QStringLiteral("How to use Word Replacements"));
    // Every click builds a new popover, which is deleted on closing. A top-level window is moved
    // in screen coordinates, so the button's lower left corner is mapped to global ones first.
    connect(m_infoButton, &QToolButton::clicked, this, [this] {
        auto* popover = new WordReplacementInfoPopover(this);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        popover->move(m_infoButton->mapToGlobal(QPoint(0, m_infoButton->height())));
        popover->show();
    });
    layout->addWidget(
        infoBox(m_infoButton,
                QStringLiteral("Define word replacements to automatically replace specific words or phrases"), this));

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_originalField = entryField("originalField", QStringLiteral("Original text (use commas for multiple)"),
                                 QStringLiteral("Original text"), this);
    addRow->addWidget(m_originalField, 1);
    addRow->addWidget(arrowLabel(this));
    m_replacementField =
        entryField("replacementField", QStringLiteral("Replacement text"), QStringLiteral("Replacement text"), this);
    addRow->addWidget(m_replacementField, 1);
    m_addButton = addButton("addReplacementButton", QStringLiteral("Add word replacement"), this);
    addRow->addWidget(m_addButton);
    layout->addLayout(addRow);
    // Return adds the rule from the replacement field only; in the original field it is not
    // connected to anything here.
    connect(m_replacementField, &QLineEdit::returnPressed, this, &WordReplacementView::addReplacement);
    connect(m_addButton, &QToolButton::clicked, this, &WordReplacementView::addReplacement);
    connect(m_originalField, &QLineEdit::textChanged, this, &WordReplacementView::updateAddButton);
    connect(m_replacementField, &QLineEdit::textChanged, this, &WordReplacementView::updateAddButton);

    m_listBlock = new QWidget(this);
    m_listBlock->setObjectName(QStringLiteral("replacementListBlock"));
    auto* block = new QVBoxLayout(m_listBlock);
    block->setContentsMargins(0, 4, 0, 0);
    block->setSpacing(0);
    auto* headers = new QHBoxLayout;
    headers->setContentsMargins(4, 8, 4, 8);
    headers->setSpacing(8);
    // The click handler captures byReplacement by value because it outlives this call, whereas the
    // outer lambda may hold references since it is used only within the constructor.
    auto header = [&](const QString& name, const QString& help, bool byReplacement) {
        auto* button = new QPushButton(m_listBlock);
        button->setObjectName(name);
        button->setFlat(true);
        button->setToolTip(help);
        button->setStyleSheet(QStringLiteral("text-align: left;"));
        connect(button, &QPushButton::clicked, this, [this, byReplacement] { toggleSort(byReplacement); });
        return button;
    };
    m_originalHeader = header(QStringLiteral("originalHeader"), QStringLiteral("Sort by original"), false);
    m_replacementHeader = header(QStringLiteral("replacementHeader"), QStringLiteral("Sort by replacement"), true);
    headers->addWidget(m_originalHeader, 1);
    headers->addWidget(arrowLabel(m_listBlock));
    headers->addWidget(m_replacementHeader, 1);
    block->addLayout(headers);
    m_list = new QTreeWidget(m_listBlock);
    m_list->setProperty("keyboardOperatesChildren", true);  // Return edits, Delete removes
    m_list->setObjectName(QStringLiteral("replacementList"));
    m_list->setAccessibleName(QStringLiteral("Word replacements"));
    m_list->setAccessibleDescription(QStringLiteral("Return edits the selected replacement, Delete removes it"));
    m_list->setColumnCount(4);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(false);
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The size hint follows the rows, so a short list takes little room; beyond kListMaxHeight the
    // list scrolls.
    m_list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_list->setMaximumHeight(kListMaxHeight);
    // The two text columns share the width left by the arrow and the buttons. A tree view
    // stretches its last section by default, which would widen the actions column, so that is
    // switched off below.
    m_list->header()->setSectionResizeMode(originalColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(arrowColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(replacementColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(actionsColumn, QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(false);
    // The filter sees key presses before the tree handles them, which lets eventFilter claim
    // Delete and Backspace.
    m_list->installEventFilter(this);
    connect(m_list, &QTreeWidget::itemActivated, this, [this] {
        if (const auto rule = currentRule()) editReplacement(*rule);
    });
    block->addWidget(m_list);
    layout->addWidget(m_listBlock);
    layout->addStretch();

    // Each call puts its second widget right after its first, so the pairs build one chain and
    // their order matters.
    setTabOrder(m_infoButton, m_originalField);
    setTabOrder(m_originalField, m_replacementField);
    setTabOrder(m_replacementField, m_addButton);
    setTabOrder(m_addButton, m_originalHeader);
    setTabOrder(m_originalHeader, m_replacementHeader);
    setTabOrder(m_replacementHeader, m_list);
    connect(&m_modelContext, &DataStore::wordReplacementsChanged, this, &WordReplacementView::reload);
    // The first state is set by hand because no signal has fired yet. Both calls use the widgets
    // built above, so they have to come last.
    updateAddButton();
    reload();
}

// The text is tested untrimmed, so a single space already counts as input, although addReplacement
// trims before it decides.
bool WordReplacementView::hasInput() const {
    return !m_originalField->text().isEmpty() || !m_replacementField->text().isEmpty();
}

// One filled field shows the button, but both are needed to enable it: "abc" with an empty
// replacement gives a visible, disabled button.
void WordReplacementView::updateAddButton() {
    m_addButton->setVisible(hasInput());
    m_addButton->setEnabled(!m_originalField->text().isEmpty() && !m_replacementField->text().isEmpty());
}

void WordReplacementView::alert(const QString& message) {
    showDictionaryMessage(this, QStringLiteral("Word Replacement"), message);
}

// Splits the mode into column and direction. For replacementDesc both flags are false: the
// Replacement header gets the down chevron and the spoken name "Replacement, sorted Z to A", while
// the Original header loses its icon and its order text.
void WordReplacementView::updateHeaders() {
    const bool byOriginal = m_sortMode == SortMode::originalAsc || m_sortMode == SortMode::originalDesc;
    const bool ascending = m_sortMode == SortMode::originalAsc || m_sortMode == SortMode::replacementAsc;
    const QIcon chevron = uiIcon(ascending ? UiSymbol::up : UiSymbol::down);
    const QString order = ascending ? QStringLiteral(", sorted A to Z") : QStringLiteral(", sorted Z to A");
    m_originalHeader->setText(QStringLiteral("Original"));
    m_originalHeader->setIcon(byOriginal ? chevron : QIcon());
    m_originalHeader->setAccessibleName(QStringLiteral("Original") + (byOriginal ? order : QString()));
    m_replacementHeader->setText(QStringLiteral("Replacement"));
    m_replacementHeader->setIcon(byOriginal ? QIcon() : chevron);
    m_replacementHeader->setAccessibleName(QStringLiteral("Replacement") + (byOriginal ? QString() : order));
}

// Sorts a copy, so m_wordReplacements keeps the order in which the store gave it. The sort is
// stable: rules that compare equal stay in that order in either direction.
QList<WordReplacement> WordReplacementView::sortedReplacements() const {
    QList<WordReplacement> rules = m_wordReplacements;
    const QCollator collator = localizedCollator(false);
    const bool byOriginal = m_sortMode == SortMode::originalAsc || m_sortMode == SortMode::originalDesc;
    const bool ascending = m_sortMode == SortMode::originalAsc || m_sortMode == SortMode::replacementAsc;
    std::stable_sort(rules.begin(), rules.end(), [&](const WordReplacement& a, const WordReplacement& b) {
        const int order = byOriginal ? collator.compare(a.originalText, b.originalText)
                                     : collator.compare(a.replacementText, b.replacementText);
        // Descending uses order > 0 rather than the negation of order < 0, because equal texts
        // must yield false both ways for the comparison to be valid for the sort.
        return ascending ? order < 0 : order > 0;
    });
    return rules;
}

// Rebuilds every row and restores the selection, by id where the rule still exists, otherwise by
// position. What was selected has to be read before clear() discards the old items.
void WordReplacementView::reload() {
    // Replaced before currentRule runs, so the old row's id is looked up in the new list. A rule
    // that is gone from the store therefore gives an empty id, and the fallback by row applies.
    m_wordReplacements = m_modelContext.wordReplacements();
    const PersistentId selected = currentRule() ? currentRule()->persistentId : PersistentId();
    // This is -1 when no row is current, which later leaves the rebuilt list without a selection
    // of its own.
    const int selectedRow = m_list->currentIndex().row();
    m_list->clear();
    m_listBlock->setVisible(!m_wordReplacements.isEmpty());
    updateHeaders();
    QTreeWidgetItem* reselect = nullptr;
    for (const WordReplacement& rule : sortedReplacements()) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(originalColumn, rule.originalText);
        item->setIcon(arrowColumn, uiIcon(UiSymbol::arrowRight));
        item->setText(replacementColumn, rule.replacementText);
        // 0 stands for a rule without an id, since the role holds a plain number.
        item->setData(originalColumn, kIdRole, QVariant::fromValue(rule.persistentId.value_or(0)));
        item->setToolTip(originalColumn, plainToolTip(rule.originalText));
        item->setToolTip(replacementColumn, plainToolTip(rule.replacementText));
        if (rule.persistentId == selected) reselect = item;

        auto* actions = new QWidget(m_list);
        auto* row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 4, 0);
        row->setSpacing(6);
        auto action = [&](const char* name, const QString& help, const QString& symbol, const QColor& hover) {
            QToolButton* button = rowSymbolButton(name, symbol, hover, help, actions);
            button->setFocusPolicy(Qt::NoFocus);  // the list takes Return and Delete
            row->addWidget(button);
            return button;
        };
        // The rule is captured by value: the sorted list is a temporary that ends with the loop,
        // while the button stays until the next rebuild.
        connect(action("editReplacementButton", QStringLiteral("Edit replacement"),
                       QStringLiteral("pencil.circle.fill"), palette().color(QPalette::Highlight)),
                &QToolButton::clicked, this, [this, rule] { editReplacement(rule); });
        // The queued call holds its own copy of the rule, since the button and its handler may be
        // gone when it runs. With this view as its context, it is dropped if the view is destroyed
        // first.
        connect(action("removeReplacementButton", QStringLiteral("Remove replacement"),
                       QStringLiteral("xmark.circle.fill"), QColor(0xff, 0x3b, 0x30)),
                &QToolButton::clicked, this, [this, rule] {
                    // Removing rebuilds the rows, this button's among them: not from inside its click.
                    QMetaObject::invokeMethod(
                        this, [this, rule] { removeReplacement(rule); }, Qt::QueuedConnection);
                });
        // The tree takes ownership of the widget, so the buttons go with their row when the list
        // is cleared.
        m_list->setItemWidget(item, actionsColumn, actions);
    }
    // Keeps the selection near a removed rule, so that Delete can be pressed repeatedly. Of five
    // rows, removing row 2 selects min(2, 3) = 2, the rule that followed it; removing row 4
    // selects min(4, 3) = 3, the new last row.
    if (!reselect && selectedRow >= 0 && m_list->topLevelItemCount() > 0)
        reselect = m_list->topLevelItem(std::min(selectedRow, m_list->topLevelItemCount() - 1));
    if (reselect) m_list->setCurrentItem(reselect);
}

// Returns a copy, so the result stays valid when reload replaces m_wordReplacements. It is empty
// when no row is current or when no rule in the list has the row's id.
std::optional<WordReplacement> WordReplacementView::currentRule() const {
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item) return std::nullopt;
    const qint64 id = item->data(originalColumn, kIdRole).toLongLong();
    for (const WordReplacement& rule : m_wordReplacements)
        if (rule.persistentId == id) return rule;
    return std::nullopt;
}

bool WordReplacementView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            // Removal can run directly here, unlike from a row's button: a rebuild discards the
            // rows, but the tree that is receiving this key survives. The key is consumed even
            // when there is no current rule.
            if (const auto rule = currentRule()) removeReplacement(*rule);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Checks the input, then stores it as a single rule. On a duplicate or a failed insert the fields
// keep their text, so the user can correct it and try again.
void WordReplacementView::addReplacement() {
    const QString original = m_originalField->text().trimmed();
    const QString replacement = m_replacementField->text().trimmed();
    const QStringList originals = WordReplacementService::spellings(original);
    if (originals.isEmpty() || replacement.isEmpty()) return;
    // The check asks the store rather than m_wordReplacements and covers all the spellings before
    // anything is inserted, so one clash rejects the whole entry.
    if (const auto duplicate = duplicateOriginal(originals, m_modelContext.wordReplacements())) {
        alert(duplicateOriginalMessage(*duplicate));
        return;
    }
    WordReplacement rule;
    // The trimmed text goes in undivided: "Quill Song, Quillsong" becomes one rule with two
    // originals, not two rules. The split list serves only the checks above.
    rule.originalText = original;
    rule.replacementText = replacement;
    rule.dateAdded = QDateTime::currentDateTime();
    rule.isEnabled = true;
    if (!m_modelContext.insert(rule)) {
        alert(QStringLiteral("Failed to add replacement: ") + m_modelContext.lastError());
        return;
    }
    // Each clear() fires textChanged. After the first, the button is disabled; after the second,
    // updateAddButton hides it.
    m_originalField->clear();
    m_replacementField->clear();
}

// On success nothing is redrawn here, as that is left to the store's signal. On failure the list
// is reloaded to show what the store really holds. The callers in this class pass copies, so a
// reload does not invalidate the rule.
void WordReplacementView::removeReplacement(const WordReplacement& rule) {
    if (!m_modelContext.remove(rule)) {
        alert(QStringLiteral("Failed to remove replacement: ") + m_modelContext.lastError());
        reload();
    }
}

// Allows one sheet at a time. m_editingSheet is a QPointer, so it turns null by itself once the
// closed sheet is deleted, and the next edit can open.
void WordReplacementView::editReplacement(const WordReplacement& rule) {
    if (m_editingSheet) return;
    m_editingSheet = new EditReplacementSheet(rule, m_modelContext, this);
    m_editingSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editingSheet->open();
}

// A click on the active column flips its direction; a click on the other column starts it
// ascending. From originalDesc, the replacement header gives replacementAsc, then replacementDesc.
// The mode is set before reload, which reads it for both rows and headers.
void WordReplacementView::toggleSort(bool byReplacement) {
    if (byReplacement)
        m_sortMode = m_sortMode == SortMode::replacementAsc ? SortMode::replacementDesc : SortMode::replacementAsc;
    else m_sortMode = m_sortMode == SortMode::originalAsc ? SortMode::originalDesc : SortMode::originalAsc;
    m_defaults.set(settings::wordReplacementSortMode, rawValue(m_sortMode));
    reload();
}

}  // namespace quillsong
