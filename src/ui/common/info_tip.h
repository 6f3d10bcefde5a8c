#pragma once
// The small information symbol beside a label: a click opens a popup with the help
// message and, when a learn-more address is given, "Learn more", which a click on the
// text opens in the desktop's browser (the popup stays open).
#include <QFrame>
#include <QToolButton>
#include <QUrl>

#include <functional>

class QLabel;

namespace quillsong {

class InfoTip : public QToolButton {
    Q_OBJECT
public:
    struct Options {
        QString iconName = QStringLiteral("info.circle.fill");
        int iconSize = 14;  // points
        QColor iconColor;   // none: the text colour
        int width = 280;    // the popup's text column
    };

    explicit InfoTip(const QString& message, const QString& link = {}, QWidget* parent = nullptr);
    InfoTip(const QString& message, const QString& link, const Options& options, QWidget* parent = nullptr);
    ~InfoTip() override;

    QString message() const { return m_message; }
    // The learn-more address, empty when none (absent or not a valid address).
    QString link() const { return m_link; }
    int tipWidth() const { return m_options.width; }

    bool isShowingTip() const;
    void setShowingTip(bool showing);
    // The open popup's text, or null while it is closed.
    QLabel* tipLabel() const;

    // How links are opened; the desktop's default handler unless replaced (tests).
    static void setLinkOpener(std::function<void(const QUrl&)> opener);
    static void openLink(const QUrl& url);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_message;
    QString m_link;
    Options m_options;
    QFrame* m_popup = nullptr;
};

}  // namespace quillsong
