#pragma once
// The "AI Presets" page: every visible preset in the presets grid, a button that adds
// one, and the editor in a panel that slides in from the right over the dimmed page.
#include "model/records/rewrite_preset.h"
#include "ui/ai/prompt_editor_view.h"

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace quillsong {

class AIEnhancementService;
class DataStore;
class EnhancementShortcutSettings;
class PresetsGrid;
class UserDefaults;

class PresetsSettingsView : public QWidget {
    Q_OBJECT
public:
    PresetsSettingsView(AIEnhancementService& enhancement, DataStore& store, UserDefaults& defaults,
                        EnhancementShortcutSettings& shortcuts, QWidget* parent = nullptr);
    ~PresetsSettingsView() override;

    // Not hidden, the first record of each id, in sortOrder.
    static QList<RewritePreset> visiblePresets(const QList<RewritePreset>& all);

    PresetsGrid* grid() const { return m_grid; }
    PromptEditorView* editor() const { return m_editor; }
    bool isEditorVisible() const { return m_editor != nullptr; }
    QWidget* dimmingLayer() const { return m_dim; }
    QToolButton* addButton() const { return m_add; }

    void addPreset();
    void editPreset(const RewritePreset& preset);
    void closeEditor();
    void deletePreset(const RewritePreset& preset);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void openEditor(std::optional<RewritePreset> preset);
    void placeOverlay();

    AIEnhancementService& m_enhancement;
    DataStore& m_store;
    UserDefaults& m_defaults;
    EnhancementShortcutSettings& m_shortcuts;
    QWidget* m_form;
    PresetsGrid* m_grid;
    QToolButton* m_add;
    QWidget* m_dim;
    QPointer<PromptEditorView> m_editor;
};

}  // namespace quillsong
