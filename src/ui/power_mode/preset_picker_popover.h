#pragma once
#include "model/records/rewrite_preset.h"

#include <QFrame>
#include <QUuid>

#include <functional>
#include <optional>

class QButtonGroup;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;

namespace quillsong {

class FlowLayout;

// The popup in which a mode's AI preset is chosen: All / System / Custom, a name
// search, category chips with Favorites, the presets by category, and "Manage Presets".
class PresetPickerPopover : public QFrame {
    Q_OBJECT
public:
    enum class Filter { all, system, custom };
    struct Actions {
        std::function<void(const QUuid&)> pick;
        std::function<void(const RewritePreset&)> toggleFavorite;
        std::function<void()> managePresets;
    };
    PresetPickerPopover(QList<RewritePreset> presets, std::optional<QUuid> selected, Actions actions,
                        QWidget* parent = nullptr);

    void setPresets(QList<RewritePreset> presets);
    void setFilter(Filter filter);
    void setSearchText(const QString& text);
    void setCategory(const std::optional<QString>& category);  // "__favorites__" for the favourites
    // The presets shown, top to bottom (a favourite appears in its category as well).
    QList<QUuid> shownPresets() const;
    QStringList chipTitles() const;
    void popUp(QWidget* anchor);

private:
    void rebuild();
    QList<RewritePreset> filtered() const;

    QList<RewritePreset> m_presets;
    std::optional<QUuid> m_selected;
    Actions m_actions;
    Filter m_filter = Filter::all;
    std::optional<QString> m_category;
    QLineEdit* m_search = nullptr;
    FlowLayout* m_chips = nullptr;
    QWidget* m_chipRow = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<QUuid> m_shown;
};

}  // namespace quillsong
