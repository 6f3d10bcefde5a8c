#include "ui/ai/presets_grid.h"
#include "ui/common/ui_icons.h"

#include "model/store/data_store.h"
#include "ui/common/category_chip.h"
#include "ui/common/flow_layout.h"
#include "ui/common/preset_icon_view.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {
constexpr int kMinColumn = 160;
constexpr int kMaxColumn = 220;
constexpr int kGap = 10;
constexpr int kRowGap = 8;

// The search box: a click anywhere in it puts the focus into its field.
class SearchBox : public QFrame {
public:
    explicit SearchBox(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("searchBox"));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Base);
    }
    QLineEdit* field = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (field) field->setFocus(Qt::MouseFocusReason);
        QFrame::mousePressEvent(event);
    }
};
}  // namespace

void fillPresetChips(QLayout* row, const QList<RewritePreset>& presets, const PresetQuery& query,
                     const std::function<void(const std::optional<QString>&)>& choose) {
    QWidget* area = row->parentWidget();
    auto addChip = [&](const QString& title, const QString& icon, const std::optional<QString>& value) {
        auto* chip = new CategoryChip(title, icon, query.category == value, area);
        QObject::connect(chip, &QAbstractButton::clicked, area, [choose, value] { choose(value); });
        row->addWidget(chip);
    };
    addChip(QStringLiteral("All"), {}, std::nullopt);
    if (hasFavorites(presets)) addChip(QStringLiteral("Favorites"), QStringLiteral("heart.fill"), kFavoritesTag);
    for (const QString& category : availableCategories(presets, query.origin)) addChip(category, {}, category);
}

QWidget* makePresetSection(const PresetSection& section, qreal headingPoints, QWidget* parent,
                           const std::function<PresetCard*(const RewritePreset&, QWidget*)>& makeCard) {
    auto* block = new QWidget(parent);
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(16, 0, 16, 0);
    v->setSpacing(8);
    auto* heading = new QLabel(section.title, block);
    heading->setObjectName(QStringLiteral("sectionHeading"));
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setPointSizeF(headingPoints);
    f.setWeight(QFont::DemiBold);
    f.setCapitalization(QFont::AllUppercase);
    heading->setFont(f);
    heading->setForegroundRole(QPalette::PlaceholderText);
    v->addWidget(heading);
    auto* grid = new CardGrid(kMinColumn, kMaxColumn, kGap, kRowGap, block);
    for (const RewritePreset& preset : section.presets) grid->addCard(makeCard(preset, grid));
    v->addWidget(grid);
    return block;
}

PresetsGrid::PresetsGrid(DataStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("presetsGrid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(20);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(12);
    auto* box = new SearchBox(this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(7, 3, 7, 3);
    boxRow->setSpacing(6);
    auto* glass = new PresetIconView(QStringLiteral("magnifyingglass"), 11, box);
    glass->setColor(palette().color(QPalette::PlaceholderText));
    boxRow->addWidget(glass);
    m_search = new QLineEdit(box);
    m_search->setObjectName(QStringLiteral("presetSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Filter presets"));
    m_search->setAccessibleName(QStringLiteral("Filter presets"));
    m_search->setFrame(false);
    box->field = m_search;
    boxRow->addWidget(m_search, 1);
    m_clear = new QToolButton(box);
    m_clear->setObjectName(QStringLiteral("clearSearchButton"));
    setSymbol(m_clear, UiSymbol::close, QStringLiteral("Clear search"));
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->hide();
    boxRow->addWidget(m_clear);
    top->addWidget(box, 1);
    m_origin = new QButtonGroup(this);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (PresetOrigin o : {PresetOrigin::all, PresetOrigin::system, PresetOrigin::custom}) {
        auto* b = new QPushButton(toText(o), this);
        b->setObjectName(QStringLiteral("origin_") + toText(o));
        b->setCheckable(true);
        b->setChecked(o == PresetOrigin::all);
        m_origin->addButton(b, int(o));
        segments->addWidget(b);
    }
    top->addLayout(segments);
    column->addLayout(top);

    // The chips wrap onto further lines rather than scroll out of sight.
    auto* chipArea = new QWidget(this);
    chipArea->setObjectName(QStringLiteral("chipRow"));
    m_chips = new FlowLayout(chipArea, 6);
    m_chips->setContentsMargins(16, 0, 16, 0);
    column->addWidget(chipArea);

    m_content = new QVBoxLayout;
    m_content->setSpacing(20);
    column->addLayout(m_content);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setContentsMargins(16, 0, 16, 0);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_empty);
    m_hint = new QWidget(this);
    auto* hint = new QHBoxLayout(m_hint);
    hint->setContentsMargins(16, 8, 16, 0);
    auto* info = new PresetIconView(QStringLiteral("info.circle.fill"), 11, m_hint);
    info->setColor(palette().color(QPalette::PlaceholderText));
    hint->addWidget(info);
    auto* hintText = new QLabel(QStringLiteral("Right-click for more options"), m_hint);
    hintText->setObjectName(QStringLiteral("hintText"));
    hintText->setForegroundRole(QPalette::PlaceholderText);
    hint->addWidget(hintText);
    hint->addStretch();
    column->addWidget(m_hint);
    column->addStretch();

    connect(m_search, &QLineEdit::textChanged, this, &PresetsGrid::setSearchText);
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_origin, &QButtonGroup::idClicked, this, [this](int id) { setOrigin(PresetOrigin(id)); });
    rebuild();
}

void PresetsGrid::setPresets(const QList<RewritePreset>& presets) {
    m_presets = presets;
    rebuild();
}

void PresetsGrid::setOrigin(PresetOrigin origin) {
    m_query.origin = origin;
    m_origin->button(int(origin))->setChecked(true);
    rebuild();
}

void PresetsGrid::setSearchText(const QString& text) {
    m_query.search = text;
    if (m_search->text() != text) m_search->setText(text);
    m_clear->setVisible(!text.isEmpty());
    rebuild();
}

void PresetsGrid::chooseChip(const std::optional<QString>& category) {
    m_query.category = category && m_query.category == category ? std::nullopt : category;
    rebuild();
}

void PresetsGrid::toggleFavorite(const RewritePreset& preset) {
    std::optional<RewritePreset> stored = m_store.rewritePreset(preset.id);
    RewritePreset changed = stored.value_or(preset);
    changed.isFavorite = !preset.isFavorite;
    // A failed save is not reported; the store's change signal redraws the owner.
    (void)m_store.save(changed);
}

QStringList PresetsGrid::chipTitles() const {
    QStringList titles;
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto* chip = qobject_cast<CategoryChip*>(m_chips->itemAt(i)->widget())) titles.append(chip->title());
    return titles;
}

std::optional<QString> PresetsGrid::selectedChip() const {
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto* chip = qobject_cast<CategoryChip*>(m_chips->itemAt(i)->widget()); chip && chip->isSelected())
            return chip->title();
    return std::nullopt;
}

QStringList PresetsGrid::sectionTitles() const {
    QStringList titles;
    for (QLabel* heading : findChildren<QLabel*>(QStringLiteral("sectionHeading"))) titles.append(heading->text());
    return titles;
}

QList<PresetCard*> PresetsGrid::cards() const { return findChildren<PresetCard*>(); }

QString PresetsGrid::emptyText() const { return m_empty->isVisibleTo(this) ? m_empty->text() : QString(); }

void PresetsGrid::rebuild() {
    clearLayoutLater(m_chips);
    clearLayoutLater(m_content);
    fillPresetChips(m_chips, m_presets, m_query, [this](const std::optional<QString>& value) {
        if (value) chooseChip(value);
        else {
            m_query.category.reset();
            rebuild();
        }
    });
    const QList<PresetSection> sections = presetSections(m_presets, m_query, false);
    PresetCardActions actions;
    actions.onToggleFavorite = [this](const RewritePreset& p) { toggleFavorite(p); };
    actions.onEdit = m_onEdit;
    actions.onDelete = m_onDelete;
    for (const PresetSection& section : sections) {
        m_content->addWidget(
            makePresetSection(section, 9.5, this, [this, actions](const RewritePreset& preset, QWidget* grid) {
                auto* card = new PresetCard(preset, false, actions, grid);
                connect(card, &QAbstractButton::clicked, this, [this, preset] {
                    if (m_onEdit) m_onEdit(preset);
                });
                return card;
            }));
    }
    const bool empty = sections.isEmpty();
    m_empty->setText(m_query.origin == PresetOrigin::custom ? QStringLiteral("No custom presets yet")
                                                            : QStringLiteral("No presets available"));
    m_empty->setVisible(empty);
    m_hint->setVisible(!empty);
}

}  // namespace quillsong
