#pragma once
// The help button beside "Use Environment Variables": a popup explaining where the
// application looks for API keys in the environment, which variables it knows, that a
// stored key wins, and that it must be restarted to see new variables. Shows names
// only, never a value.
#include <QToolButton>

class QFrame;

namespace quillsong {

class EnvVarInfoButton : public QToolButton {
    Q_OBJECT
public:
    explicit EnvVarInfoButton(QWidget* parent = nullptr);
    ~EnvVarInfoButton() override;
    // The variables and the provider names beside them, in display order.
    static const QList<QPair<QString, QString>>& supportedVariables();
    bool isShowingPopover() const;
    void setShowingPopover(bool showing);
    QFrame* popover() const { return m_popover; }
    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFrame* m_popover = nullptr;
};

}  // namespace quillsong
