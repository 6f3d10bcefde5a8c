#include "ui/power_mode/preset_picker_popover.h"
#include "ui/common/divider.h"
#include "ui/common/flow_layout.h"
#include "ui/common/popover_placement.h"

#include "ui/common/preset_icon_view.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {

namespace {
const QString kFavorites = QStringLiteral("__favorites__");

QList<RewritePreset> bySortOrder(QList<RewritePreset> presets) {
    std::stable_sort(presets.begin(), presets.end(),
                     [](const RewritePreset& a, const RewritePreset& b) { return a.sortOrder < b.sortOrder; });
    return presets;
}
}  // namespace

PresetPickerPopover::PresetPickerPopover(QList<RewritePreset> presets, std::optional<QUuid> selected, Actions actions,
                                         QWidget* parent)
    : QFrame(parent, Qt::Popup), m_presets(std::move(presets)), m_selected(selected), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("presetPicker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(500, 490);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(8);

    auto* segments = new QHBoxLayout;
    segments->setContentsMargins(16, 0, 16, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    const std::pair<Filter, QString> filters[] = {{Filter::all, QStringLiteral("All")},
                                                  {Filter::system, QStringLiteral("System")},
                                                  {Filter::custom, QStringLiteral("Custom")}};
    for (const auto& [filter, title] : filters) {
        auto* segment = new QPushButton(title, this);
        segment->setObjectName(QStringLiteral("filter_") + title);
        segment->setCheckable(true);
        segment->setChecked(filter == m_filter);
        group->addButton(segment);
        connect(segment, &QPushButton::clicked, this, [this, f = filter] { setFilter(f); });
        segments->addWidget(segment);
    }
    column->addLayout(segments);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("presetSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search presets"));
    m_search->setClearButtonEnabled(true);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });

    // The chips wrap onto further lines rather than scroll out of sight.
    m_chipRow = new QWidget(this);
    m_chipRow->setObjectName(QStringLiteral("chipRow"));
    m_chips = new FlowLayout(m_chipRow, 6);
    m_chips->setContentsMargins(16, 0, 16, 0);
    column->addWidget(m_chipRow);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);

    auto* line = new Divider(Qt::Horizontal, this);
    column->addWidget(line);
    auto* manage = new QPushButton(QStringLiteral("Manage Presets"), this);
    manage->setObjectName(QStringLiteral("managePresets"));
    manage->setFlat(true);
    connect(manage, &QPushButton::clicked, this, [this] {
        auto action = m_actions.managePresets;
        close();
        if (action) action();
    });
    column->addWidget(manage);
    rebuild();
}

void PresetPickerPopover::setPresets(QList<RewritePreset> presets) {
    m_presets = std::move(presets);
    rebuild();
}

void PresetPickerPopover::setFilter(Filter filter) {
    m_filter = filter;
    // A chosen category that this segment lacks is dropped; so is Favorites.
    if (m_category) {
        bool kept = *m_category != kFavorites;
        if (kept) {
            kept = false;
            for (const RewritePreset& p : m_presets)
                if (p.category == *m_category &&
                    (filter == Filter::all || p.isPredefined == (filter == Filter::system)))
                    kept = true;
        }
        if (!kept) m_category.reset();
    }
    for (auto* button : findChildren<QPushButton*>())
        if (button->objectName().startsWith(QLatin1String("filter_")))
            button->setChecked(button->objectName() ==
                               QStringLiteral("filter_") + (filter == Filter::all      ? QStringLiteral("All")
                                                            : filter == Filter::system ? QStringLiteral("System")
                                                                                       : QStringLiteral("Custom")));
    rebuild();
}

void PresetPickerPopover::setSearchText(const QString& text) { m_search->setText(text); }

void PresetPickerPopover::setCategory(const std::optional<QString>& category) {
    m_category = category;
    rebuild();
}

QList<RewritePreset> PresetPickerPopover::filtered() const {
    QList<RewritePreset> result;
    const QString search = m_search->text();
    for (const RewritePreset& p : m_presets) {
        if (m_filter == Filter::system && !p.isPredefined) continue;
        if (m_filter == Filter::custom && p.isPredefined) continue;
        if (!search.isEmpty() && !p.name.contains(search, Qt::CaseInsensitive)) continue;
        if (m_category == kFavorites && !p.isFavorite) continue;
        if (m_category && *m_category != kFavorites && p.category != *m_category) continue;
        result.append(p);
    }
    return result;
}

void PresetPickerPopover::rebuild() {
    // Chips.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto addChip = [this](const QString& title, const std::optional<QString>& value) {
        // "&" is a mnemonic marker to a button: doubled, it shows as written.
        auto* chip = new QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), m_chipRow);
        chip->setProperty("title", title);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setChecked(m_category == value);
        connect(chip, &QPushButton::clicked, this, [this, value] {
            // A second click on the chosen chip returns to All.
            setCategory(value && m_category == value ? std::nullopt : value);
        });
        m_chips->addWidget(chip);
    };
    addChip(QStringLiteral("All"), std::nullopt);
    if (std::any_of(m_presets.begin(), m_presets.end(), [](const RewritePreset& p) { return p.isFavorite; }))
        addChip(QStringLiteral("Favorites"), kFavorites);
    QList<RewritePreset> forFilter;
    for (const RewritePreset& p : m_presets)
        if (m_filter == Filter::all || p.isPredefined == (m_filter == Filter::system)) forFilter.append(p);
    for (const QString& category : RewritePreset::orderedCategories(forFilter)) addChip(category, category);
    for (QPushButton* chip : m_chipRow->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) chip->show();

    // Sections.
    m_shown.clear();
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 0, 16, 8);
    sections->setSpacing(16);
    const QList<RewritePreset> list = filtered();
    auto addSection = [&](const QString& title, const QList<RewritePreset>& presets) {
        if (presets.isEmpty()) return;
        auto* header = new QLabel(title.toUpper(), content);
        header->setTextFormat(Qt::PlainText);
        header->setObjectName(QStringLiteral("sectionHeader"));
        header->setForegroundRole(QPalette::PlaceholderText);
        sections->addWidget(header);
        auto* grid = new QGridLayout;
        grid->setSpacing(6);
        int index = 0;
        for (const RewritePreset& preset : presets) {
            auto* card = new QPushButton(content);
            card->setObjectName(QStringLiteral("preset_") + preset.id.toString(QUuid::WithoutBraces));
            card->setCheckable(true);
            card->setChecked(m_selected == preset.id);
            card->setMinimumHeight(44);
            card->setAccessibleName(preset.name);
            card->setContextMenuPolicy(Qt::CustomContextMenu);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(8, 4, 8, 4);
            auto* icon = new PresetIconView(preset.icon, 18, card);
            icon->setColor(palette().color(QPalette::Text));
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
            auto* name = new QLabel(preset.name + (preset.isFavorite ? QStringLiteral("  ♥") : QString()), card);
            name->setTextFormat(Qt::PlainText);
            name->setWordWrap(true);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(name, 1);
            const QUuid id = preset.id;
            connect(card, &QPushButton::clicked, this, [this, id] {
                m_selected = id;
                auto pick = m_actions.pick;
                close();
                if (pick) pick(id);
            });
            connect(card, &QPushButton::customContextMenuRequested, this, [this, card, preset](const QPoint& at) {
                QMenu menu(card);
                menu.addAction(
                    preset.isFavorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
                    this, [this, preset] {
                        if (m_actions.toggleFavorite) m_actions.toggleFavorite(preset);
                    });
                menu.exec(card->mapToGlobal(at));
            });
            grid->addWidget(card, index / 2, index % 2);
            m_shown.append(id);
            ++index;
        }
        sections->addLayout(grid);
    };
    if (!m_category) {
        QList<RewritePreset> favorites;
        for (const RewritePreset& p : list)
            if (p.isFavorite) favorites.append(p);
        addSection(QStringLiteral("Favorites"), bySortOrder(favorites));
    }
    for (const QString& category : RewritePreset::orderedCategories(list)) {
        QList<RewritePreset> inCategory;
        for (const RewritePreset& p : list)
            if (p.category == category) inCategory.append(p);
        addSection(category, bySortOrder(inCategory));
    }
    if (list.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No presets found"), content);
        none->setObjectName(QStringLiteral("noPresets"));
        none->setForegroundRole(QPalette::PlaceholderText);
        sections->addWidget(none);
    }
    sections->addStretch(1);
    m_scroll->setWidget(content);
    content->show();
}

QList<QUuid> PresetPickerPopover::shownPresets() const { return m_shown; }

QStringList PresetPickerPopover::chipTitles() const {
    QStringList titles;
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto* chip = qobject_cast<QPushButton*>(m_chips->itemAt(i)->widget()))
            titles << chip->property("title").toString();
    return titles;
}

void PresetPickerPopover::popUp(QWidget* anchor) {
    placePopover(this, anchor, PopoverSide::below);
    show();
}

}  // namespace quillsong
