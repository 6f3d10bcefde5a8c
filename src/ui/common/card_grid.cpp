#include "ui/common/card_grid.h"

#include <algorithm>

namespace quillsong {

CardGrid::CardGrid(int minColumn, int maxColumn, int gap, int rowGap, QWidget* parent)
    : QWidget(parent), m_minColumn(minColumn), m_maxColumn(maxColumn), m_gap(gap), m_rowGap(rowGap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardGrid::addCard(QWidget* card) {
    card->setParent(this);
    m_cards.append(card);
    card->show();
    updateGeometry();
    place();
}

int CardGrid::columnsFor(int width) const { return std::max(1, (width + m_gap) / (m_minColumn + m_gap)); }

int CardGrid::rowHeight(int start, int columns) const {
    int height = 0;
    for (int c = 0; c < columns && start + c < m_cards.size(); ++c)
        height = std::max(height, m_cards[start + c]->sizeHint().height());
    return height;
}

int CardGrid::heightForWidth(int width) const {
    const int columns = columnsFor(width);
    int height = 0;
    for (int start = 0; start < m_cards.size(); start += columns)
        height += rowHeight(start, columns) + (start ? m_rowGap : 0);
    return height;
}

QSize CardGrid::sizeHint() const {
    const int width = m_minColumn * 3 + m_gap * 2;
    return QSize(width, heightForWidth(width));
}

QSize CardGrid::minimumSizeHint() const { return QSize(m_minColumn, 0); }

void CardGrid::resizeEvent(QResizeEvent*) { place(); }

void CardGrid::place() {
    const int columns = columnsFor(width());
    const int columnWidth = std::max(1, std::min(m_maxColumn, (width() - (columns - 1) * m_gap) / columns));
    int y = 0;
    for (int start = 0; start < m_cards.size(); start += columns) {
        const int height = rowHeight(start, columns);
        for (int c = 0; c < columns && start + c < m_cards.size(); ++c)
            m_cards[start + c]->setGeometry(c * (columnWidth + m_gap), y, columnWidth, height);
        y += height + m_rowGap;
    }
}

}  // namespace quillsong
