#pragma once
// The contents of the recorder's two popovers: the AI processing toggle with the
// preset list, and the Power Mode list.
#include "recorder/recorder_controller.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QScrollArea;
class QVBoxLayout;

namespace quillsong {

class EnhancementPromptRow : public QAbstractButton {
    Q_OBJECT
public:
    EnhancementPromptRow(RecorderPreset prompt, bool isSelected, bool isDisabled, QWidget* parent = nullptr);
    const RecorderPreset& prompt() const { return m_prompt; }
    bool isSelected() const { return m_isSelected; }
    bool isDisabled() const { return m_isDisabled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RecorderPreset m_prompt;
    bool m_isSelected;
    bool m_isDisabled;
};

class EnhancementPromptPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 240;
    static constexpr int maxHeight = 400;

    explicit EnhancementPromptPopover(RecorderController* controller, QWidget* parent = nullptr);
    std::optional<RecorderPreset> selectedPrompt() const { return m_selected; }
    QSize sizeHint() const override;

private:
    void loadSelection();
    void rebuild();
    void choose(const RecorderPreset& preset);

    QPointer<RecorderController> m_controller;
    std::optional<RecorderPreset> m_selected;
    QCheckBox* m_toggle;
    QScrollArea* m_scroll;
    QWidget* m_list = nullptr;
};

class PowerModeRow : public QAbstractButton {
    Q_OBJECT
public:
    PowerModeRow(RecorderPowerMode mode, bool isSelected, QWidget* parent = nullptr);
    const RecorderPowerMode& mode() const { return m_mode; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RecorderPowerMode m_mode;
    bool m_isSelected;
};

class PowerModePopover : public QWidget {
    Q_OBJECT
public:
    explicit PowerModePopover(RecorderController* controller, QWidget* parent = nullptr);

private:
    void rebuild();

    QPointer<RecorderController> m_controller;
    std::optional<QString> m_selectedId;
    QVBoxLayout* m_rows;
};

}  // namespace quillsong
