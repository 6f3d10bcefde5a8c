#pragma once
// The chips above a transcription's text: "Original" and one per AI variation, each a
// capsule tinted with the accent while selected, with the preset's icon (or a spinner
// while its variation is being made); and the "+" chip that asks for a new variation.
#include <QPushButton>

namespace quillsong {

class BusySpinner;

class VariationChip : public QPushButton {
    Q_OBJECT
public:
    // A chip showing one text; `icon` may be empty (no icon).
    VariationChip(const QString& title, const QString& icon, bool selected, bool generating, QWidget* parent = nullptr);
    // The "+" chip: the AI sparkles and a plus.
    static VariationChip* makeAddChip(QWidget* parent = nullptr);

    bool isAddChip() const { return m_add; }
    bool isGenerating() const { return m_spinner != nullptr; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    explicit VariationChip(QWidget* parent);
    QFont titleFont() const;
    int leadingWidth() const;  // the icon's or spinner's room before the title

    QString m_icon;
    bool m_add = false;
    BusySpinner* m_spinner = nullptr;
};

}  // namespace quillsong
