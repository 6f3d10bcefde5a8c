#include "ui/history/text_preview_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <climits>
#include <optional>

namespace quillsong {

namespace {
// A QLabel sizes a word-wrapped text for lines of about this many average characters.
constexpr int kSizingColumns = 80;

// The text as the painter lays it out: a line feed ends a line, a carriage return is a space.
QString asLaidOut(QString text) {
    for (QChar& c : text) {
        if (c == QLatin1Char('\n')) c = QChar::LineSeparator;
        else if (c == QLatin1Char('\r')) c = QLatin1Char(' ');
    }
    return text;
}
}  // namespace

TextPreviewLabel::TextPreviewLabel(int lines, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Whole lines only: a further one is not shown in part.
    setMaximumHeight(lines * fontMetrics().lineSpacing());
}

void TextPreviewLabel::setPreviewText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_rightToLeft = text.isRightToLeft();
    forgetMeasures();
    // QLabel's own size rules run on the start that decides them. That start may stay
    // the same while the rest changes, which QLabel would not notice.
    setText(sizingPart());
    updateGeometry();
    update();
}

void TextPreviewLabel::forgetMeasures() {
    m_shownWidth = -1;
    m_shownPart.clear();
    m_sizeHint.reset();
    m_minimumSizeHint.reset();
    m_heights.clear();
}

int TextPreviewLabel::sizingWidth() const {
    return qMin(fontMetrics().averageCharWidth() * kSizingColumns, maximumWidth());
}

int TextPreviewLabel::shownLines() const {
    // A line that shows in part counts too (after a change of font the maximum height
    // need not hold whole lines).
    const QMargins margins = contentsMargins();
    const qint64 area = qMax(maximumHeight() - margins.top() - margins.bottom(), 0);
    const int line = qMax(fontMetrics().lineSpacing(), 1);
    return int((area + line - 1) / line);
}

int TextPreviewLabel::wrapCut(int width) const {
    // Wrapping is greedy: a part that holds a line more than is shown at `width` ends
    // its shown lines where the whole text does, at that width and at any narrower
    // one, and reaches below them as the whole text does.
    const qint64 firstLeftOut = qint64(shownLines()) + 1;
    const qint64 textLength = m_text.size();
    const qint64 perLine = width / qMax(fontMetrics().averageCharWidth(), 1) + 8;
    // Only a start is laid out, as shaping is what costs. Cut anywhere, it wraps as the
    // whole text does up to its last line, so it must hold a line past the cut.
    for (qint64 length = (firstLeftOut + 2) * perLine;; length *= 2) {
        const bool whole = length >= textLength;
        QTextLayout layout(asLaidOut(whole ? m_text : m_text.left(length)), font());
        layout.beginLayout();
        qint64 cut = textLength;
        bool enough = false;
        for (qint64 i = 0;; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            if (i == firstLeftOut) cut = line.textStart();
            if (i == firstLeftOut + (whole ? 0 : 1)) {
                enough = true;
                break;
            }
            line.setLineWidth(width);
        }
        layout.endLayout();
        if (!whole && !enough) continue;
        // The part decides the direction the text is drawn in as the whole text does;
        // the layout above takes tabs to tab stops as the painter does in
        // left-to-right text.
        if (cut < textLength && (QStringView(m_text).left(cut).isRightToLeft() != m_rightToLeft ||
                                 (m_rightToLeft && m_text.contains(QLatin1Char('\t')))))
            cut = textLength;
        return int(cut);
    }
}

QString TextPreviewLabel::sizingPart() const {
    int cut = wrapCut(sizingWidth());
    // QLabel's smallest height counts the text's paragraphs: a part keeps a second one
    // when the text has one.
    const qsizetype lineFeed = m_text.indexOf(QLatin1Char('\n'));
    if (lineFeed >= cut) {
        cut = int(lineFeed) + 1;
        while (cut < m_text.size() && m_text.at(cut).isSpace()) ++cut;
        while (cut < m_text.size() && !m_text.at(cut).isSpace()) ++cut;
    }
    return m_text.left(cut);
}

const QString& TextPreviewLabel::shownPart(int width) const {
    // Cut again when the width outgrows the part, or shrinks far below it; with room
    // for a label up to twice as wide, so that resizing seldom cuts again.
    const int lines = shownLines();
    if (width > m_shownWidth || width < m_shownWidth / 4 || lines != m_shownLines) {
        m_shownWidth = qMax(2 * width, 16);
        m_shownLines = lines;
        m_shownPart = m_text.left(wrapCut(m_shownWidth));
    }
    return m_shownPart;
}

int TextPreviewLabel::textFlags() const {
    // A QLabel expands tabs to tab stops.
    return QStyle::visualAlignment(m_rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, alignment()) | Qt::TextWordWrap |
           Qt::TextExpandTabs;
}

QSize TextPreviewLabel::sizeHint() const {
    if (!m_sizeHint) m_sizeHint = QLabel::sizeHint();
    return *m_sizeHint;
}

QSize TextPreviewLabel::minimumSizeHint() const {
    if (!m_minimumSizeHint) m_minimumSizeHint = QLabel::minimumSizeHint();
    return *m_minimumSizeHint;
}

int TextPreviewLabel::heightForWidth(int width) const {
    if (m_text.isEmpty()) return QLabel::heightForWidth(width);
    for (const auto& [w, h] : std::as_const(m_heights))
        if (w == width) return h;
    const QMargins margins = contentsMargins();
    const int textWidth = qMax(qMax(width, minimumWidth()) - margins.left() - margins.right(), 0);
    // Any height will do: the text starts at the top.
    const QRect bounds =
        fontMetrics().boundingRect(QRect(0, 0, textWidth, INT_MAX / 2), textFlags(), shownPart(textWidth));
    const int height = qMax(bounds.height() + margins.top() + margins.bottom(), minimumHeight());
    if (m_heights.size() == 4) m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

bool TextPreviewLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        forgetMeasures();
        setText(sizingPart());
        break;
    default: break;
    }
    return handled;
}

void TextPreviewLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    QStyleOption option;
    option.initFrom(this);
    const int flags = textFlags() | (m_rightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    const QString& shown = shownPart(area.width());
    // A text that goes on past the last line shown ends that line with an ellipsis.
    const int lines = shownLines();
    std::optional<int> lastLineStart;  // set when the text is cut after the shown lines
    if (lines > 0 && area.width() > 0) {
        QTextLayout layout(asLaidOut(shown), font());
        layout.beginLayout();
        int start = 0;
        for (int i = 0; i <= lines; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(area.width());
            if (i == lines - 1) start = line.textStart();
            if (i == lines) lastLineStart = start;
        }
        layout.endLayout();
    }
    if (!lastLineStart) {
        style()->drawItemText(&painter, area, flags, option.palette, isEnabled(), shown, foregroundRole());
        return;
    }
    const int cutAt = *lastLineStart;
    const int line = fontMetrics().lineSpacing();
    QRect firstLines = area;
    firstLines.setHeight((lines - 1) * line);
    if (lines > 1)
        style()->drawItemText(&painter, firstLines, flags, option.palette, isEnabled(), shown.left(cutAt),
                              foregroundRole());
    QString rest = m_text.mid(cutAt, 400);
    for (QChar& c : rest)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    const QRect lastLine(area.left(), area.top() + (lines - 1) * line, area.width(), line);
    style()->drawItemText(&painter, lastLine, flags & ~Qt::TextWordWrap, option.palette, isEnabled(),
                          fontMetrics().elidedText(rest, Qt::ElideRight, area.width()), foregroundRole());
}

}  // namespace quillsong
