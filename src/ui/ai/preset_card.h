#pragma once
// The pieces every list of preset cards shares, so a preset looks and acts the same
// wherever it is picked: the card (icon, name, description, favourite heart, the
// orange edge of a user-made preset), its context menu and the deletion confirmation.
// The pieces change nothing: each action goes back to the caller's callback.
#include "model/records/rewrite_preset.h"

#include <QAbstractButton>

#include <functional>
#include <memory>

class QMenu;
class QToolButton;

namespace quillsong {

using PresetAction = std::function<void(const RewritePreset&)>;

struct PresetCardActions {
    PresetAction onToggleFavorite;  // none: no heart, no favourite menu item
    PresetAction onEdit;            // none: no "Edit"
    PresetAction onDelete;          // none: no "Delete" (never offered for built-in presets)
};

// Fills `menu` with the card's items: favourite, "Edit", "Delete" (asks first).
void addPresetContextMenuItems(QMenu& menu, const RewritePreset& preset, const PresetCardActions& actions,
                               QWidget* dialogParent);
// Asks "Delete Preset?"; true when the user chose "Delete".
bool confirmPresetDeletion(QWidget* parent, const RewritePreset& preset);

class PresetCard : public QAbstractButton {
    Q_OBJECT
public:
    PresetCard(const RewritePreset& preset, bool isSelected, PresetCardActions actions, QWidget* parent = nullptr);
    const RewritePreset& preset() const { return m_preset; }
    QToolButton* favoriteButton() const { return m_heart; }
    bool showsCustomEdge() const { return !m_preset.isPredefined && !m_selected; }
    // The menu a right-click opens (built afresh each time).
    std::unique_ptr<QMenu> makeContextMenu();
    // An extra mark at the top-right corner (the history picker's "already made" badge).
    void setCornerBadge(bool shown);
    bool hasCornerBadge() const { return m_badge; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(160, 76); }

protected:
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RewritePreset m_preset;
    bool m_selected;
    PresetCardActions m_actions;
    QToolButton* m_heart = nullptr;
    bool m_badge = false;
};

}  // namespace quillsong
