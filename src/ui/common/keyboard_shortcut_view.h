#pragma once
// A recorded keyboard shortcut shown as a row of key caps: one cap per modifier, in
// the order Ctrl, Alt, Shift, Super, then one for the key. Each cap is drawn as a
// small glossy key that dips when tapped.
#include "input/keyboard_shortcuts.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVariantAnimation;

namespace quillsong {

// The caps' labels for a shortcut: the modifiers, then keyCapLabel() of the key.
QStringList shortcutKeySymbols(const Shortcut& shortcut);
// The label of one key (a Qt::Key): "Space", "↩", "A", "5", "F5", ...
QString keyCapLabel(int key);

class KeyCapView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale)
public:
    static constexpr qreal pressedScale = 0.95;
    static constexpr int releaseDelayMs = 100;

    explicit KeyCapView(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    bool isPressed() const { return m_pressed; }
    qreal scale() const { return m_scale; }
    bool isDarkAppearance() const;
    QColor labelColor() const;
    QColor faceColor() const;

    // The tap's feedback: pressed now, released 0.1 s later.
    void pressKeyCap();
    // The label's size (25 points unless set); the cap grows or shrinks with it.
    void setLabelPointSize(qreal points);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPressed(bool pressed);
    QFont labelFont() const;

    QString m_text;
    qreal m_pointSize = 25;
    bool m_pressed = false;
    qreal m_scale = 1.0;
    QVariantAnimation* m_spring;
};

class KeyboardShortcutView : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardShortcutView(std::optional<Shortcut> shortcut = std::nullopt, QWidget* parent = nullptr);

    std::optional<Shortcut> shortcut() const { return m_shortcut; }
    // Caps whose labels stay keep their state; changed labels get new caps.
    void setShortcut(std::optional<Shortcut> shortcut);
    QList<KeyCapView*> caps() const;
    // Smaller caps for rows of a form (the recorder control); every cap follows.
    void setCapPointSize(qreal points);

private:
    std::optional<Shortcut> m_shortcut;
    qreal m_capPointSize = 25;
    QHBoxLayout* m_row;
};

}  // namespace quillsong
