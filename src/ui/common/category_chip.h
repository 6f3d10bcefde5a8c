#pragma once
// A capsule chip for categories and filters: an optional symbol and a title, drawn
// highlighted while selected; a click emits clicked(). Keeps no state of its own
// beyond what its owner sets.
#include <QAbstractButton>

namespace quillsong {

class CategoryChip : public QAbstractButton {
    Q_OBJECT
public:
    CategoryChip(const QString& title, const QString& icon, bool isSelected, QWidget* parent = nullptr);
    QString title() const { return text(); }
    QString iconName() const { return m_icon; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont chipFont() const;
    QString m_icon;
    bool m_selected;
};

}  // namespace quillsong
