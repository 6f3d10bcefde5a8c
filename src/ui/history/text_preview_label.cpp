#include "ui/history/text_preview_label.h"

#include <QCache>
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

// How many texts' measures are kept: a few pages of rows.
constexpr int kKeptMeasures = 400;

// The text as the painter lays it out: a line feed ends a line, a carriage return is a space.
QString asLaidOut(QString text) {
    for (QChar& c : text) {
        if (c == QLatin1Char('\n')) c = QChar::LineSeparator;
        else if (c == QLatin1Char('\r')) c = QLatin1Char(' ');
    }
    return text;
}
}  // namespace

// How the shown lines end at a width: where the last shown line starts when the text
// goes on past it, and that line as drawn, cut off with an ellipsis.
struct TextPreviewLabel::LastLine {
    int width, lines;
    std::optional<int> start;
    QString elided;
};

// What one text measures in one font and within one set of bounds; the label's own
// answers, shared by the labels that show that text alike.
struct TextPreviewLabel::Measures {
    QString sizingPart;
    int shownWidth = -1;  // shownPart serves widths up to this one
    int shownLines = 0;   // and this many lines
    QString shownPart;
    std::optional<QSize> sizeHint;
    std::optional<QSize> minimumSizeHint;
    struct Height {
        int width, lines, height;
    };
    QList<Height> heights;      // last asked
    QList<LastLine> lastLines;  // last painted
};

using KeptMeasures = QCache<QString, std::shared_ptr<TextPreviewLabel::Measures>>;

static KeptMeasures& keptMeasures() {
    static KeptMeasures kept(kKeptMeasures);
    return kept;
}

TextPreviewLabel::TextPreviewLabel(int lines, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Whole lines only: a further one is not shown in part.
    setMaximumHeight(lines * fontMetrics().lineSpacing());
    findMeasures();
}

void TextPreviewLabel::setPreviewText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_rightToLeft = text.isRightToLeft();
    findMeasures();
    // QLabel's own size rules run on the start that decides them. That start may stay
    // the same while the rest changes, which QLabel would not notice.
    setText(m_measures->sizingPart);
    updateGeometry();
    update();
}

void TextPreviewLabel::findMeasures() {
    // Everything the measures depend on besides the text: the font, the bounds and
    // the style that draws the frame.
    // Rows show a new text far more often than they change font or bounds, so that part
    // of the key is built again only when one of them has changed.
    Bounds bounds{font(), style(), minimumWidth(), maximumWidth(), contentsMargins(), maximumHeight()};
    if (m_keyBounds != bounds) {
        const QMargins& margins = bounds.margins;
        m_boundsKey = QStringLiteral("%1|%2|%3,%4|%5,%6,%7,%8|%9|")
                          .arg(bounds.font.key())
                          .arg(quintptr(bounds.style))
                          .arg(bounds.minimumWidth)
                          .arg(bounds.maximumWidth)
                          .arg(margins.left())
                          .arg(margins.top())
                          .arg(margins.right())
                          .arg(margins.bottom())
                          .arg(bounds.maximumHeight);
        m_keyBounds = std::move(bounds);
    }
    const QString key = m_boundsKey + m_text;
    if (std::shared_ptr<Measures>* kept = keptMeasures().object(key)) {
        m_measures = *kept;
        return;
    }
    m_measures = std::make_shared<Measures>();
    m_measures->sizingPart = sizingPart();
    keptMeasures().insert(key, new std::shared_ptr<Measures>(m_measures));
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
    Measures& m = *m_measures;
    const int lines = shownLines();
    if (width > m.shownWidth || width < m.shownWidth / 4 || lines != m.shownLines) {
        m.shownWidth = qMax(2 * width, 16);
        m.shownLines = lines;
        m.shownPart = m_text.left(wrapCut(m.shownWidth));
    }
    return m.shownPart;
}

int TextPreviewLabel::textFlags() const {
    // A QLabel expands tabs to tab stops.
    return QStyle::visualAlignment(m_rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, alignment()) | Qt::TextWordWrap |
           Qt::TextExpandTabs;
}

QSize TextPreviewLabel::sizeHint() const {
    if (!m_measures->sizeHint) m_measures->sizeHint = QLabel::sizeHint();
    return *m_measures->sizeHint;
}

QSize TextPreviewLabel::minimumSizeHint() const {
    if (!m_measures->minimumSizeHint) m_measures->minimumSizeHint = QLabel::minimumSizeHint();
    return *m_measures->minimumSizeHint;
}

int TextPreviewLabel::heightForWidth(int width) const {
    if (m_text.isEmpty()) return QLabel::heightForWidth(width);
    const int lines = shownLines();
    for (const Measures::Height& kept : std::as_const(m_measures->heights))
        if (kept.width == width && kept.lines == lines) return kept.height;
    const QMargins margins = contentsMargins();
    const int textWidth = qMax(qMax(width, minimumWidth()) - margins.left() - margins.right(), 0);
    // Any height will do: the text starts at the top.
    const QRect bounds =
        fontMetrics().boundingRect(QRect(0, 0, textWidth, INT_MAX / 2), textFlags(), shownPart(textWidth));
    const int height = qMax(bounds.height() + margins.top() + margins.bottom(), minimumHeight());
    if (m_measures->heights.size() == 4) m_measures->heights.removeFirst();
    m_measures->heights.append({width, lines, height});
    return height;
}

bool TextPreviewLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    switch (event->type()) {
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
        // The same font key or style may now measure differently.
        keptMeasures().clear();
        [[fallthrough]];
    case QEvent::FontChange:
    case QEvent::ContentsRectChange:
        findMeasures();
        setText(m_measures->sizingPart);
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
    const LastLine& last = lastLine(area.width(), shown);
    const int lines = shownLines();
    if (!last.start) {
        style()->drawItemText(&painter, area, flags, option.palette, isEnabled(), shown, foregroundRole());
        return;
    }
    const int cutAt = *last.start;
    const int line = fontMetrics().lineSpacing();
    QRect firstLines = area;
    firstLines.setHeight((lines - 1) * line);
    if (lines > 1)
        style()->drawItemText(&painter, firstLines, flags, option.palette, isEnabled(), shown.left(cutAt),
                              foregroundRole());
    const QRect lastLineArea(area.left(), area.top() + (lines - 1) * line, area.width(), line);
    style()->drawItemText(&painter, lastLineArea, flags & ~Qt::TextWordWrap, option.palette, isEnabled(), last.elided,
                          foregroundRole());
}

const TextPreviewLabel::LastLine& TextPreviewLabel::lastLine(int width, const QString& shown) const {
    const int lines = shownLines();
    QList<LastLine>& kept = m_measures->lastLines;
    for (const LastLine& last : std::as_const(kept))
        if (last.width == width && last.lines == lines) return last;
    LastLine last{width, lines, std::nullopt, QString()};
    if (lines > 0 && width > 0) {
        QTextLayout layout(asLaidOut(shown), font());
        layout.beginLayout();
        int start = 0;
        for (int i = 0; i <= lines; ++i) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (i == lines - 1) start = line.textStart();
            if (i == lines) last.start = start;
        }
        layout.endLayout();
    }
    if (last.start) {
        QString rest = m_text.mid(*last.start, 400);
        for (QChar& c : rest)
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
        last.elided = fontMetrics().elidedText(rest, Qt::ElideRight, width);
    }
    if (kept.size() == 4) kept.removeFirst();
    kept.append(last);
    return kept.last();
}

}  // namespace quillsong
