#pragma once
// The presets as cards in an adaptive grid under category headings, the favourites on
// top, narrowed by origin, by a category or favourites chip and by a search on the
// name. A click edits (the owner's callback); the heart and the context menu's
// favourite item are saved through the store here.
#include "ui/ai/preset_card.h"
#include "ui/ai/preset_listing.h"
#include "ui/common/card_grid.h"

#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace quillsong {

class CategoryChip;
class FlowLayout;
class DataStore;

// The chip row of a preset list: "All", "Favorites" (while any preset is one), then the
// categories of the query's origin. `choose` gets the chip's value (none for "All").
void fillPresetChips(QLayout* row, const QList<RewritePreset>& presets, const PresetQuery& query,
                     const std::function<void(const std::optional<QString>&)>& choose);
// One titled section of cards, made by `makeCard`.
QWidget* makePresetSection(const PresetSection& section, qreal headingPoints, QWidget* parent,
                           const std::function<PresetCard*(const RewritePreset&, QWidget*)>& makeCard);

class PresetsGrid : public QWidget {
    Q_OBJECT
public:
    PresetsGrid(DataStore& store, QWidget* parent = nullptr);
    void setPresets(const QList<RewritePreset>& presets);
    void setEditAction(PresetAction onEdit) { m_onEdit = std::move(onEdit); }
    void setDeleteAction(PresetAction onDelete) { m_onDelete = std::move(onDelete); }

    PresetQuery query() const { return m_query; }
    void setOrigin(PresetOrigin origin);
    void setSearchText(const QString& text);
    // What a chip does: choosing the chosen one again returns to "All".
    void chooseChip(const std::optional<QString>& category);
    void toggleFavorite(const RewritePreset& preset);

    // What is shown, for tests and screenshots.
    QStringList chipTitles() const;
    std::optional<QString> selectedChip() const;
    QStringList sectionTitles() const;
    QList<PresetCard*> cards() const;
    QString emptyText() const;  // "" while cards are shown
    QLineEdit* searchField() const { return m_search; }

private:
    void rebuild();

    DataStore& m_store;
    QList<RewritePreset> m_presets;
    PresetQuery m_query;
    PresetAction m_onEdit, m_onDelete;
    QLineEdit* m_search;
    QToolButton* m_clear;
    QButtonGroup* m_origin;
    FlowLayout* m_chips;
    QVBoxLayout* m_content;
    QLabel* m_empty;
    QWidget* m_hint;
};

}  // namespace quillsong
