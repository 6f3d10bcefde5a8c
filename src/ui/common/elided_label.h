#pragma once
// A one-line plain-text label that, when its room is narrower than its text, shows the
// text cut with an ellipsis (in the middle by default, so both ends of a model or file
// name stay readable) and offers the whole text as its tooltip. text() is the whole text.
#include <QLabel>

namespace quillsong {

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideMiddle);

    // What the label shows at its present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void updateToolTip();

    Qt::TextElideMode m_mode;
};

}  // namespace quillsong
