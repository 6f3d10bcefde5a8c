#pragma once
#include <QLayout>
#include <QList>

namespace quillsong {

// Lays its items out left to right at their size hints, wrapping onto a new line when
// the next item would pass the width (an item first on its line never moves), `spacing`
// apart both ways. Measuring and placing run the same arrangement, so what is measured
// is what is placed. Used for the dictionary's word chips and for tags and chips.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// Takes every item out of `layout`. Its widgets leave at once and are deleted once
// control is back in the event loop, so a button may clear the layout it sits in.
void clearLayoutLater(QLayout* layout);

}  // namespace quillsong
