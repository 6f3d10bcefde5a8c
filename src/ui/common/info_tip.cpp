#include "ui/common/info_tip.h"
#include "ui/common/popover_placement.h"

#include "ui/common/preset_icon_view.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace quillsong {
namespace {

std::function<void(const QUrl&)>& linkOpener() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}

// The popup's paragraph: a click anywhere on it opens the link, if any.
class TipText : public QLabel {
public:
    TipText(const QString& html, QUrl link, QWidget* parent) : QLabel(parent), m_link(std::move(link)) {
        setObjectName(QStringLiteral("infoTipText"));
        setTextFormat(Qt::RichText);
        setText(html);
        setWordWrap(true);
        setTextInteractionFlags(Qt::NoTextInteraction);
        if (m_link.isValid()) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && m_link.isValid()) InfoTip::openLink(m_link);
        QLabel::mouseReleaseEvent(event);
    }

private:
    QUrl m_link;
};

}  // namespace

InfoTip::InfoTip(const QString& message, const QString& link, QWidget* parent)
    : InfoTip(message, link, Options{}, parent) {}

InfoTip::InfoTip(const QString& message, const QString& link, const Options& options, QWidget* parent)
    : QToolButton(parent), m_message(message), m_options(options) {
    const QUrl url(link, QUrl::StrictMode);
    if (!link.isEmpty() && url.isValid() && !url.scheme().isEmpty()) m_link = url.toString();
    setObjectName(QStringLiteral("infoTip"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("More information"));
    setAccessibleDescription(message);
    connect(this, &QToolButton::clicked, this, [this] { setShowingTip(!isShowingTip()); });
}

InfoTip::~InfoTip() { delete m_popup; }

QSize InfoTip::sizeHint() const { return QSize(m_options.iconSize + 10, m_options.iconSize + 10); }

void InfoTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    const QColor color = m_options.iconColor.isValid() ? m_options.iconColor : palette().color(QPalette::WindowText);
    paintPresetIcon(p, rect(), m_options.iconName, m_options.iconSize, color);
}

bool InfoTip::isShowingTip() const { return m_popup && m_popup->isVisible(); }

QLabel* InfoTip::tipLabel() const {
    return isShowingTip() ? m_popup->findChild<QLabel*>(QStringLiteral("infoTipText")) : nullptr;
}

void InfoTip::setShowingTip(bool showing) {
    if (!showing) {
        if (m_popup) m_popup->hide();
        return;
    }
    if (isShowingTip()) return;
    delete m_popup;
    m_popup = new QFrame(nullptr, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("infoTipPopup"));
    m_popup->setAttribute(Qt::WA_DeleteOnClose, false);
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(14, 14, 14, 14);
    const QPalette pal = palette();
    QString html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(pal.color(QPalette::PlaceholderText).name(), m_message.toHtmlEscaped())
                       .replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (!m_link.isEmpty())
        html += QStringLiteral(" <span style=\"color:%1\">Learn more</span>").arg(pal.color(QPalette::Link).name());
    auto* text = new TipText(html, m_link.isEmpty() ? QUrl() : QUrl(m_link), m_popup);
    text->setFixedWidth(m_options.width);
    layout->addWidget(text);
    placePopover(m_popup, this, PopoverSide::below);
    m_popup->show();
}

void InfoTip::setLinkOpener(std::function<void(const QUrl&)> opener) { linkOpener() = std::move(opener); }

void InfoTip::openLink(const QUrl& url) {
    if (linkOpener()) linkOpener()(url);
    else QDesktopServices::openUrl(url);
}

}  // namespace quillsong
