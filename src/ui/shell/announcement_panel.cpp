#include "ui/shell/announcement_panel.h"

#include "ui/common/overlay_window.h"
#include "ui/common/notification_manager.h"
#include "ui/common/ui_icons.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillsong {
namespace {

constexpr qreal kCornerRadius = 12;

QPainterPath cardOutline(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    return path;
}

QFont sized(const QFont& base, qreal points, QFont::Weight weight) {
    QFont f = base;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QPushButton* flatButton(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(style);
    return button;
}

}  // namespace

AnnouncementView::AnnouncementView(const QString& title, const std::optional<QString>& description,
                                   std::function<void()> onClose, std::function<void()> onLearnMore, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(idealWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("announcementTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(sized(font(), 14, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2);
    header->addWidget(m_title, 1, Qt::AlignTop);
    m_close = flatButton(
        QString(),
        QStringLiteral("QPushButton { color: rgba(255,255,255,179); background: transparent; border: none; }"), this);
    m_close->setObjectName(QStringLiteral("announcementClose"));
    setSymbol(m_close, UiSymbol::close, QStringLiteral("Close"));
    m_close->setFont(sized(font(), 11, QFont::Medium));
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    if (description && !description->trimmed().isEmpty()) {
        auto* text = new QLabel(*description);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setFont(sized(font(), 12, QFont::Normal));
        text->setStyleSheet(QStringLiteral("color: rgba(255,255,255,230); background: transparent;"));
        m_descriptionArea = new QScrollArea(this);
        m_descriptionArea->setObjectName(QStringLiteral("announcementDescription"));
        m_descriptionArea->setWidget(text);
        m_descriptionArea->setWidgetResizable(true);
        m_descriptionArea->setFrameShape(QFrame::NoFrame);
        m_descriptionArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_descriptionArea->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        const int textWidth = idealWidth - 32 - m_descriptionArea->verticalScrollBar()->sizeHint().width();
        m_descriptionArea->setFixedHeight(std::min(maxDescriptionHeight, text->heightForWidth(textWidth)));
        column->addWidget(m_descriptionArea);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_learnMore =
        flatButton(QStringLiteral("Learn more"),
                   QStringLiteral("QPushButton { color: black; background: white; border: none; border-radius: 8px;"
                                  " padding: 6px 10px; }"),
                   this);
    m_learnMore->setObjectName(QStringLiteral("announcementLearnMore"));
    m_dismiss = flatButton(
        QStringLiteral("Dismiss"),
        QStringLiteral(
            "QPushButton { color: rgba(255,255,255,230); background: transparent; border: none; padding: 6px 8px; }"),
        this);
    m_dismiss->setObjectName(QStringLiteral("announcementDismiss"));
    for (QPushButton* b : {m_learnMore, m_dismiss}) b->setFont(sized(font(), 12, QFont::Medium));
    buttons->addWidget(m_learnMore, 0, Qt::AlignVCenter);
    buttons->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, [onClose] { onClose(); });
    connect(m_dismiss, &QPushButton::clicked, this, [onClose] { onClose(); });
    connect(m_learnMore, &QPushButton::clicked, this, [onLearnMore] { onLearnMore(); });
}

void AnnouncementView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath outline = cardOutline(r);
    p.fillPath(outline, QColor(0, 0, 0, 230));
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 242));
    shade.setColorAt(1, QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.9f));
    p.fillPath(outline, shade);
    p.setPen(QPen(QColor(255, 255, 255, 77), 0.5));
    p.drawPath(outline);
}

AnnouncementManager::AnnouncementManager(std::function<void(const QUrl&)> openUrl, QObject* parent)
    : QObject(parent), m_openUrl(std::move(openUrl)) {}

AnnouncementManager::~AnnouncementManager() = default;

AnnouncementView* AnnouncementManager::view() const {
    return m_panel ? m_panel->findChild<AnnouncementView*>() : nullptr;
}

void AnnouncementManager::showAnnouncement(const QString& title, const std::optional<QString>& description,
                                           const std::optional<QUrl>& url, std::function<void()> onDismiss) {
    dismissAnnouncement();
    QScreen* screen = toastScreen();
    if (!screen) return;  // no screen: nowhere to show it

    // The card's actions run from the event loop, so they may close the card freely.
    QPointer<AnnouncementManager> self(this);
    auto close = [self, onDismiss] {
        if (onDismiss) onDismiss();
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) self->dismissAnnouncement();
                },
                Qt::QueuedConnection);
    };
    auto learnMore = [self, url, close] {
        if (self && url && self->m_openUrl) self->m_openUrl(*url);
        close();
    };

    auto panel = std::make_unique<QWidget>();
    panel->setObjectName(QStringLiteral("announcementPanel"));
    configureOverlayWindow(panel.get());
    auto* card = new AnnouncementView(title, description, close, learnMore, panel.get());
    auto* fill = new QVBoxLayout(panel.get());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(card);
    const QSize size = QSize(AnnouncementView::idealWidth, card->sizeHint().height());
    panel->setFixedSize(size);
    if (!compositorActive()) applyOverlayShape(panel.get(), cardOutline(QRectF(QPointF(), size)));
    const QRect frame = screen->availableGeometry();
    panel->setScreen(screen);
    panel->move(frame.x() + frame.width() / 2 - size.width() / 2, frame.bottom() + 1 - bottomOffset - size.height());
    stickToAllDesktops(panel.get());
    panel->setWindowOpacity(0);
    panel->show();
    auto* fadeIn = new QPropertyAnimation(panel.get(), "windowOpacity", panel.get());
    fadeIn->setDuration(fadeInMs);
    fadeIn->setEndValue(1.0);
    fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    m_panel = std::move(panel);
}

void AnnouncementManager::dismissAnnouncement() {
    if (!m_panel) return;
    QWidget* panel = m_panel.release();
    for (auto* running : panel->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) running->stop();
    auto* fadeOut = new QPropertyAnimation(panel, "windowOpacity", panel);
    fadeOut->setDuration(fadeOutMs);
    fadeOut->setEndValue(0.0);
    fadeOut->setEasingCurve(QEasingCurve::InCubic);
    connect(fadeOut, &QPropertyAnimation::finished, panel, [panel] {
        panel->close();
        panel->deleteLater();
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace quillsong
