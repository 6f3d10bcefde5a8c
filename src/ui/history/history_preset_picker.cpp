/*
 * Shows a filterable popup of preset cards and reports the one chosen. The type buttons, chips and
 * search field change one shared query, and fill then rebuilds chips and sections from it and the
 * preset list taken at opening. Favourites take a longer way: the heart saves to the store, whose
 * change signal updates the list and refills. Choosing a preset closes the popup, which then
 * deletes itself.
 */
#include "ui/history/history_preset_picker.h"
#include "ui/common/popover_placement.h"
#include "ui/common/ui_icons.h"

#include "model/store/data_store.h"
#include "ui/ai/preset_card.h"
#include "ui/ai/presets_grid.h"
#include "ui/common/category_chip.h"
#include "ui/common/flow_layout.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quillsong {

namespace {
const QUuid kPlainTranscriptPreset(QStringLiteral("00000000-0000-0000-0000-000000000001"));
}

// The store is held by reference and must outlive the popup. The widgets and layouts that fill
// uses have to exist before its first call at the end.
HistoryPresetPicker::HistoryPresetPicker(DataStore& store, QList<RewritePreset> presets,
                                         QSet<QString> existingVariationIds, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      m_store(store),
      m_presets(std::move(presets)),
      m_existing(std::move(existingVariationIds)) {
    setObjectName(QStringLiteral("historyPresetPicker"));
    // Deletion follows close() through the event loop, so whoever opened the popup must not keep a
    // plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(500, 450);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* types = new QHBoxLayout;
    types->setContentsMargins(16, 16, 16, 8);
    types->setSpacing(0);
    m_types = new QButtonGroup(this);
    for (PresetOrigin o : {PresetOrigin::all, PresetOrigin::system, PresetOrigin::custom}) {
        auto* b = new QPushButton(toText(o), this);
        b->setObjectName(QStringLiteral("type_") + toText(o));
        b->setCheckable(true);
        b->setChecked(o == PresetOrigin::all);
        // The origin's number serves as the button id: a click turns it back into a PresetOrigin,
        // and setType finds the button by it.
        m_types->addButton(b, int(o));
        types->addWidget(b);
    }
    column->addLayout(types);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("presetSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search presets"));
    m_search->setAccessibleName(QStringLiteral("Search presets"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    // The chips wrap onto further lines rather than scroll out of sight.
    auto* chipArea = new QWidget(this);
    chipArea->setObjectName(QStringLiteral("chipRow"));
    m_chips = new FlowLayout(chipArea, 6);
    m_chips->setContentsMargins(16, 0, 16, 0);
    column->addWidget(chipArea);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 16);
    contentColumn->setSpacing(16);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(16);
    contentColumn->addLayout(m_sections);
    m_empty = new QLabel(QStringLiteral("No presets found"), content);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setContentsMargins(16, 0, 16, 0);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    contentColumn->addWidget(m_empty);
    contentColumn->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_query.search = text;
        fill();
    });
    connect(m_types, &QButtonGroup::idClicked, this, [this](int id) { setType(PresetOrigin(id)); });
    // The store's change keeps the favourites current while the popup is open.
    connect(&m_store, &DataStore::rewritePresetsChanged, this, [this] {
        // Only the favourite flag is taken over. Other edits in the store do not show, and a
        // preset no longer found there keeps its last state.
        for (RewritePreset& p : m_presets)
            if (const std::optional<RewritePreset> stored = m_store.rewritePreset(p.id))
                p.isFavorite = stored->isFavorite;
        fill();
    });
    fill();
}

// The built-in preset is recognised by its id, whatever its title, and the order of the input is
// kept.
QList<RewritePreset> HistoryPresetPicker::variationPresets(const QList<RewritePreset>& all) {
    QList<RewritePreset> out;
    for (const RewritePreset& p : all)
        if (!p.isHidden && p.id != kPlainTranscriptPreset) out << p;
    return out;
}

// Refills through textChanged, which QLineEdit emits only when the text differs.
void HistoryPresetPicker::setSearchText(const QString& text) { m_search->setText(text); }

void HistoryPresetPicker::setType(PresetOrigin origin) {
    m_query.origin = origin;
    // Checking a button from code does not emit idClicked, so this does not call setType again.
    m_types->button(int(origin))->setChecked(true);
    // A chosen category the new type does not have (and the favourites chip) goes back to "All".
    if (m_query.category && !availableCategories(m_presets, origin).contains(*m_query.category))
        m_query.category.reset();
    fill();
}

void HistoryPresetPicker::chooseChip(const std::optional<QString>& category) {
    // Choosing the active category again clears it, so a chip works as a toggle; no category means
    // no restriction.
    m_query.category = category && m_query.category == category ? std::nullopt : category;
    fill();
}

void HistoryPresetPicker::toggleFavorite(const RewritePreset& preset) {
    // Starts from the stored record so that edits made since the popup opened are not overwritten;
    // the passed preset serves only when the store has none. The flag is flipped from what the
    // card showed.
    RewritePreset changed = m_store.rewritePreset(preset.id).value_or(preset);
    changed.isFavorite = !preset.isFavorite;
    if (!m_store.save(changed)) return;  // nothing changed in the store: nothing shown changes
}

void HistoryPresetPicker::choose(const RewritePreset& preset) {
    // The argument can belong to the clicked card's handler, so a copy is kept for the signal.
    // Closing first takes the popup off the screen before receivers react, and deferred deletion
    // keeps this object valid for the emit.
    const RewritePreset chosen = preset;
    close();
    Q_EMIT presetSelected(chosen);
}

QStringList HistoryPresetPicker::chipTitles() const {
    QStringList titles;
    // Layout items that are not category chips are skipped.
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto* chip = qobject_cast<CategoryChip*>(m_chips->itemAt(i)->widget())) titles.append(chip->title());
    return titles;
}

QStringList HistoryPresetPicker::sectionTitles() const {
    QStringList titles;
    for (QLabel* heading : findChildren<QLabel*>(QStringLiteral("sectionHeading"))) titles.append(heading->text());
    return titles;
}

QList<PresetCard*> HistoryPresetPicker::cards() const { return findChildren<PresetCard*>(); }

// isVisibleTo answers for the label itself, so the text is also reported while the popup is not
// yet shown.
QString HistoryPresetPicker::emptyText() const { return m_empty->isVisibleTo(this) ? m_empty->text() : QString(); }

void HistoryPresetPicker::fill() {
    // A refill can run inside the click of a chip or heart that sits in these very layouts, so
    // their widgets must survive until that click has returned.
    clearLayoutLater(m_chips);
    clearLayoutLater(m_sections);
    fillPresetChips(m_chips, m_presets, m_query, [this](const std::optional<QString>& value) {
        if (value) chooseChip(value);
        else {
            m_query.category.reset();
            fill();
        }
    });
    PresetCardActions actions;
    actions.onToggleFavorite = [this](const RewritePreset& p) { toggleFavorite(p); };
    const QList<PresetSection> sections = presetSections(m_presets, m_query, true);
    QWidget* content = m_empty->parentWidget();
    for (const PresetSection& section : sections) {
        QWidget* block =
            makePresetSection(section, 8.5, content, [this, actions](const RewritePreset& preset, QWidget* grid) {
                auto* card = new PresetCard(preset, false, actions, grid);
                // Matched on variationPresetId, not on the preset's own id, because m_existing
                // holds variation ids.
                card->setCornerBadge(m_existing.contains(preset.variationPresetId()));
                if (card->hasCornerBadge()) card->setToolTip(QStringLiteral("Regenerates the existing variation"));
                // The preset is captured by value: the sections it comes from are local to fill
                // and gone by the time of a click.
                connect(card, &QAbstractButton::clicked, this, [this, preset] { choose(preset); });
                return card;
            });
        m_sections->addWidget(block);
        block->show();  // measured below with its cards, not only once the layout shows it
    }
    m_empty->setVisible(sections.isEmpty());
    // Rebuilt while the list shows: the scroll area measures its content again (the grids'
    // height for the width), so the list scrolls instead of squeezing the cards.
    if (m_scroll) QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
}

// Placed before it is shown, so it does not appear elsewhere first. The delayed focus call is tied
// to the search field and lapses if the popup is deleted within 100 ms.
void HistoryPresetPicker::popUp(QWidget* anchor, PopoverSide side) {
    placePopover(this, anchor, side);
    show();
    QTimer::singleShot(100, m_search, [search = m_search] { search->setFocus(); });
    m_search->setFocus();
}

// Sees the search field's keys before the field does. Enter and Escape are consumed here, so Enter
// with no match leaves the popup open; other keys go on to the field.
bool HistoryPresetPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The same arguments as in fill, so Enter picks the card that is listed first. A
            // section is taken to hold at least one preset.
            const QList<PresetSection> sections = presetSections(m_presets, m_query, true);
            if (!sections.isEmpty()) choose(sections.first().presets.first());
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace quillsong
