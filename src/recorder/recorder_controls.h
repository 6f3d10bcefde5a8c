#pragma once
// The controls both recorder overlays share: the icon toggle button, the preset and
// Power Mode buttons with their hover-opened popovers, and the shared value that
// says which popover is open.
#include "ui/common/overlay_clock.h"
#include "recorder/recorder_controller.h"

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace quillsong {

enum class ActivePopoverState { none, enhancement, power };

// The one popover value of a recorder view, shared by its two buttons.
class ActivePopover : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ActivePopoverState value() const { return m_value; }
    void set(ActivePopoverState value);

Q_SIGNALS:
    void changed(quillsong::ActivePopoverState value);

private:
    ActivePopoverState m_value = ActivePopoverState::none;
};

// The built-in default preset, whose icon the preset button falls back to.
inline const QUuid kDefaultPresetId{QStringLiteral("00000000-0000-0000-0000-000000000001")};

// Icon of the preset button: the selected preset's, else the default preset's, else
// "checkmark.seal.fill".
QString promptButtonIcon(const RecorderController& controller);
// Icon of the Power Mode button: "✨" without an active mode, its emoji, else the
// application icon.
QString powerModeButtonIcon(const RecorderController& controller);

class RecorderToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    RecorderToggleButton(bool featureEnabled, QString icon, QColor color, bool disabled, QWidget* parent = nullptr);
    void setFeatureEnabled(bool enabled);
    void setIcon(const QString& icon);
    bool featureEnabled() const { return m_featureEnabled; }
    QString icon() const { return m_icon; }
    QColor accentColor() const { return m_color; }
    // White at 0.3 when disabled, 1 when the feature is on, else 0.6.
    double foregroundOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_featureEnabled;
    QString m_icon;
    QColor m_color;
};

// A toggle button that opens its popover while the pointer rests on it or on the
// popover, and closes it 0.25 s after the pointer has left both.
class RecorderPopoverButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int hoverCloseDelayMs = 250;

    RecorderToggleButton* button() const { return m_button; }
    // The popover window while open.
    QWidget* popover() const { return m_popover; }
    ActivePopoverState ownState() const { return m_own; }

protected:
    RecorderPopoverButton(RecorderController* controller, ActivePopover& active, ActivePopoverState own, QColor accent,
                          OverlayClock& clock, int buttonSize, QMargins padding, QWidget* parent);
    ~RecorderPopoverButton() override;
    virtual QWidget* createPopoverContent() = 0;
    virtual void onClick() = 0;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

    QPointer<RecorderController> m_controller;
    ActivePopover& m_active;

private:
    void hoverChanged();
    void syncPopover();
    void closePopover();

    ActivePopoverState m_own;
    OverlayClock& m_clock;
    QMargins m_padding;
    RecorderToggleButton* m_button;
    bool m_hoveringButton = false;
    bool m_hoveringPopover = false;
    std::unique_ptr<OverlayClock::Pending> m_dismiss;
    QPointer<QWidget> m_popover;
};

class RecorderPromptButton : public RecorderPopoverButton {
    Q_OBJECT
public:
    RecorderPromptButton(RecorderController* controller, ActivePopover& active, OverlayClock& clock, int buttonSize,
                         QMargins padding, QWidget* parent = nullptr);

protected:
    QWidget* createPopoverContent() override;
    void onClick() override;

private:
    void refresh();
};

class RecorderPowerModeButton : public RecorderPopoverButton {
    Q_OBJECT
public:
    RecorderPowerModeButton(RecorderController* controller, ActivePopover& active, OverlayClock& clock, int buttonSize,
                            QMargins padding, QWidget* parent = nullptr);

protected:
    QWidget* createPopoverContent() override;
    void onClick() override;

private:
    void refresh();
};

}  // namespace quillsong
