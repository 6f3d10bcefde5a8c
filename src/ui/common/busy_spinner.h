#pragma once
// The indeterminate busy indicator: an arc that turns while it is shown. It runs its
// animation only while visible, so a hidden spinner costs nothing.
#include <QWidget>

class QVariantAnimation;

namespace quillsong {

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_size;
    QVariantAnimation* m_turn;
};

}  // namespace quillsong
