#pragma once
#include <QList>
#include <QWidget>

#include <limits>

namespace quillsong {

// Cards in as many columns as fit at `minColumn` wide, `gap` apart; each column as wide
// as the width shares out, at most `maxColumn`. A row is as tall as its tallest card.
// Measuring and placing count the same rows, so every card gets the space it is shown in.
class CardGrid : public QWidget {
    Q_OBJECT
public:
    CardGrid(int minColumn, int maxColumn, int gap, int rowGap, QWidget* parent = nullptr);
    static constexpr int unbounded = std::numeric_limits<int>::max();

    void addCard(QWidget* card);
    QList<QWidget*> cards() const { return m_cards; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int columnsFor(int width) const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int rowHeight(int start, int columns) const;
    void place();

    int m_minColumn;
    int m_maxColumn;
    int m_gap;
    int m_rowGap;
    QList<QWidget*> m_cards;
};

}  // namespace quillsong
