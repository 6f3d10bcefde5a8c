#pragma once
// A 1-pixel rule between panes and groups, in the palette's soft mid tone (the text
// colour at low opacity) so it reads as a separation on light and dark themes alike.
#include <QFrame>

namespace quillsong {

class Divider : public QFrame {
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);
    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace quillsong
