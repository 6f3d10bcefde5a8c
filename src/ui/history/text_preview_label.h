#pragma once
#include <QLabel>
#include <QList>

#include <optional>
#include <utility>

namespace quillsong {

// A word-wrapped plain-text label that shows the first `lines` lines of its text,
// top-left aligned and never taller than those lines: it sizes itself and paints as
// such a QLabel would, at a fraction of the cost for long texts. A QLabel lays out
// its whole text for every size question (a row's nested layouts ask several times
// in each pass) and again to paint; this label works on the start of the text that
// decides how the visible lines wrap at the width in question, and keeps its answers
// until the text, the font or the style changes. Its margin, indent and frame stay
// as a QLabel starts with, its maximum height as it sets it, and it takes no style
// sheet.
class TextPreviewLabel : public QLabel {
public:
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
    void forgetMeasures();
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

    QString m_text;
    bool m_rightToLeft = false;
    mutable int m_shownWidth = -1;  // m_shownPart serves widths up to this one
    mutable int m_shownLines = 0;   // and this many lines
    mutable QString m_shownPart;
    mutable std::optional<QSize> m_sizeHint;
    mutable std::optional<QSize> m_minimumSizeHint;
    mutable QList<std::pair<int, int>> m_heights;  // (width, height) last asked
};

}  // namespace quillsong
