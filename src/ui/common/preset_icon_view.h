#pragma once
// Icons of presets and Power Modes. An icon text names an image of the application's
// resources ("asset:" and its name), holds an emoji, or names a symbol; symbols are
// drawn from our own small set, else from the desktop's icon theme, else not at all.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace quillsong {

enum class PresetIconKind { asset, emoji, symbol };

// What an icon text is drawn as.
enum class IconSource {
    assetImage,     // an image of the resources
    emojiText,      // the text itself
    builtInSymbol,  // one of our own drawn symbols
    themeSymbol,    // the icon theme's icon of that name
    nothing,        // an unknown image or symbol name
};

PresetIconKind presetIconKind(const QString& icon);
IconSource presetIconSource(const QString& icon);

// `base` with the colour emoji font first, so emoji draw in colour rather than as a
// text font's monochrome glyph; text the emoji font lacks falls back to `base`.
QFont emojiFont(const QFont& base);

// Draws `icon` at `size` points centred in `frame` in `color` (colour emoji and
// images keep their own colours).
void paintPresetIcon(QPainter& painter, const QRectF& frame, const QString& icon, qreal size, const QColor& color);

// `icon` drawn at `size` points as an icon for buttons (for 1x and 2x screens); with
// `hoverColor`, drawn in that colour while the pointer is over a flat tool button.
QIcon presetIconImage(const QString& icon, int size, const QColor& color, const QColor& hoverColor = {});

// A Mode's emoji, or the application icon with corners rounded by size x 0.2 when
// the emoji is empty.
void paintModeIcon(QPainter& painter, const QRectF& frame, const QString& emoji, qreal size, const QColor& color);

class PresetIconView : public QWidget {
    Q_OBJECT
public:
    PresetIconView(QString icon, qreal size, QWidget* parent = nullptr);
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    qreal m_size;
    QColor m_color = Qt::white;
};

class ModeIconView : public QWidget {
    Q_OBJECT
public:
    ModeIconView(QString emoji, qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_emoji;
    qreal m_size;
};

}  // namespace quillsong
