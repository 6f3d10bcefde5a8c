#pragma once
#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>

#include <memory>
#include <optional>
#include <utility>

namespace quillsong {

// A word-wrapped plain-text label that shows the first `lines` lines of its text,
// top-left aligned and never taller than those lines: it sizes itself and paints as
// such a QLabel would, at a fraction of the cost for long texts. A QLabel lays out
// its whole text for every size question (a row's nested layouts ask several times
// in each pass) and again to paint; this label works on the start of the text that
// decides how the visible lines wrap at the width in question, and keeps its answers
// until the text, the font or the style changes. What it measured for a text is
// shared by every label of the same font and bounds and kept for a while after the
// label moves on to another text, so that the history's rows, given the same entries
// again (a search cleared, a page reloaded), measure nothing anew. Its margin, indent
// and frame stay as a QLabel starts with, its maximum height as it sets it, and it
// takes no style sheet.
class TextPreviewLabel : public QLabel {
public:
    // What one text measures (kept across labels and texts).
    struct Measures;

    explicit TextPreviewLabel(int lines, QWidget* parent = nullptr);

    void setPreviewText(const QString& text);
    // The whole text (text() holds only the start that the size rules need).
    const QString& previewText() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Finds (or starts) the measures of the current text in the current font and bounds.
    void findMeasures();
    // The widest line QLabel measures a word-wrapped text for.
    int sizingWidth() const;
    // How many lines the maximum height shows.
    int shownLines() const;
    // Where the text may be cut so that the part before wraps as the whole text does
    // in the shown lines at every width up to `width`: the start of the second line
    // below them there (the end when the text has no such line).
    int wrapCut(int width) const;
    // The start of the text on which QLabel's size rules give what they give for the
    // whole text.
    QString sizingPart() const;
    // The start of the text that paints and measures the shown lines at `width`.
    const QString& shownPart(int width) const;
    int textFlags() const;
    // How the shown lines end at `width`, painted from `shown`, the shown part there.
    struct LastLine;
    const LastLine& lastLine(int width, const QString& shown) const;

    // The font and bounds the measures' key was last built for, and that part of it.
    struct Bounds {
        QFont font;
        const QStyle* style = nullptr;
        int minimumWidth = 0, maximumWidth = 0;
        QMargins margins;
        int maximumHeight = 0;
        bool operator==(const Bounds&) const = default;
    };
    std::optional<Bounds> m_keyBounds;
    QString m_boundsKey;

    QString m_text;
    bool m_rightToLeft = false;
    std::shared_ptr<Measures> m_measures;
};

}  // namespace quillsong
