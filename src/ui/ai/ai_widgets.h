#pragma once
// Small views shared by the AI provider pages: the provider's icon (our own monogram
// badges, or a drawn symbol for the providers without one), the "ENV" badge and the
// one-line status with its symbol or spinner.
#include "model/ai_provider.h"

#include <QLabel>
#include <QWidget>

#include <optional>

namespace quillsong {

class BusySpinner;

// Draws the provider's icon scaled into `frame`.
void paintProviderIcon(QPainter& painter, const QRectF& frame, AIProvider provider, const QColor& secondary);

class ProviderIconView : public QWidget {
    Q_OBJECT
public:
    ProviderIconView(AIProvider provider, int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AIProvider m_provider;
    int m_size;
};

// "ENV" on its colour at 15 % opacity.
class EnvBadge : public QLabel {
    Q_OBJECT
public:
    EnvBadge(const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};

namespace StatusColors {
inline const QColor green{0x34, 0xc7, 0x59};
inline const QColor red{0xff, 0x3b, 0x30};
inline const QColor orange{0xff, 0x95, 0x00};
}  // namespace StatusColors

// A status line: a symbol (or a spinner) and a caption, optionally with an ENV badge.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    // `symbol` a symbol name drawn in `color` ("" with spinner true for work in progress).
    void set(const QString& symbol, const QColor& color, const QString& text, bool spinner = false,
             std::optional<QColor> envBadge = std::nullopt);
    QString text() const;
    bool showsSpinner() const;
    std::optional<QColor> envBadgeColor() const;

private:
    QWidget* m_symbol;
    BusySpinner* m_spinner;
    QLabel* m_text;
    EnvBadge* m_badge = nullptr;
    QString m_symbolName;
    QColor m_color;
};

// Caption-sized font.
QFont captionFont(const QFont& base, qreal points = 10);

}  // namespace quillsong
