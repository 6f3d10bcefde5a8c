#pragma once
#include "model/records/rewrite_preset.h"
#include "ui/common/popover_placement.h"
#include "ui/ai/preset_listing.h"

#include <QFrame>
#include <QSet>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quillsong {

class DataStore;
class FlowLayout;
class PresetCard;

// The popup from which a preset is chosen for a new AI variation: two-column cards in
// sections (favourites, then categories), narrowed by type, a category or favourites
// chip and a search on the name; cards of presets that already made a variation of the
// entry carry a badge. A click (or Enter in the search, for the first card) hands the
// preset back; the heart saves the favourite through the store; Escape closes.
class HistoryPresetPicker : public QFrame {
    Q_OBJECT
public:
    HistoryPresetPicker(DataStore& store, QList<RewritePreset> presets, QSet<QString> existingVariationIds,
                        QWidget* parent = nullptr);

    // The presets a history entry may get a variation of: not hidden, and not the
    // built-in plain-transcript preset.
    static QList<RewritePreset> variationPresets(const QList<RewritePreset>& all);

    void setSearchText(const QString& text);
    void setType(PresetOrigin origin);
    void chooseChip(const std::optional<QString>& category);
    PresetQuery query() const { return m_query; }
    QStringList chipTitles() const;
    QStringList sectionTitles() const;
    QList<PresetCard*> cards() const;
    QString emptyText() const;
    // Opens beside `anchor` on `side` (the other side when that has no room).
    void popUp(QWidget* anchor, PopoverSide side);

Q_SIGNALS:
    void presetSelected(const quillsong::RewritePreset& preset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void toggleFavorite(const RewritePreset& preset);
    void choose(const RewritePreset& preset);

    DataStore& m_store;
    QList<RewritePreset> m_presets;
    QSet<QString> m_existing;
    PresetQuery m_query;
    QButtonGroup* m_types;
    QLineEdit* m_search;
    FlowLayout* m_chips;
    QVBoxLayout* m_sections;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_empty;
};

}  // namespace quillsong
