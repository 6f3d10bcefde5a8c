#pragma once
#include "ui/power_mode/configuration_view.h"

#include <QWidget>

class QMessageBox;
class QStackedWidget;
class QVBoxLayout;

namespace quillsong {

class ModeCompactRow;

// The "Modes" page: the user's Power Modes as cards in stored order; a card opens the
// editor, its context menu edits, duplicates or deletes; "Add Mode" opens a new form.
class PowerModeView : public QWidget {
    Q_OBJECT
public:
    explicit PowerModeView(PowerModeServices services, QWidget* parent = nullptr);

    QList<ModeCompactRow*> cards() const;
    ConfigurationView* editor() const { return m_editor; }
    QMessageBox* alert() const { return m_alert; }

    void addMode();
    void editMode(const PowerModeConfig& config);
    void duplicateConfiguration(const PowerModeConfig& config);
    void deleteConfiguration(const PowerModeConfig& config);
    // The context menu of a card, as it is shown.
    QMenu* makeContextMenu(const PowerModeConfig& config, QWidget* parent);

private:
    void rebuild();
    void openEditor(ConfigurationMode mode);
    void closeEditor();

    PowerModeServices m_s;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_cardsHolder = nullptr;
    QVBoxLayout* m_cards = nullptr;
    ConfigurationView* m_editor = nullptr;
    QMessageBox* m_alert = nullptr;
};

}  // namespace quillsong
