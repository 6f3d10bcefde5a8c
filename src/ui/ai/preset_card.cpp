#include "ui/ai/preset_card.h"

#include "ui/common/preset_icon_view.h"
#include "ui/common/ui_icons.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {

const QColor kRed{0xff, 0x3b, 0x30};
const QColor kOrange{0xff, 0x95, 0x00};

// The heart, drawn (filled red for a favourite).
class HeartButton : public QToolButton {
public:
    HeartButton(bool filled, bool onAccent, QWidget* parent)
        : QToolButton(parent), m_filled(filled), m_onAccent(onAccent) {
        setObjectName(QStringLiteral("favoriteButton"));
        setAutoRaise(true);
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        const QString tip = filled ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites");
        setToolTip(tip);
        setAccessibleName(tip);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = kRed;
        if (!m_filled) {
            color = m_onAccent ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText);
            color.setAlphaF(0.5f);
        }
        if (hasFocus()) color = palette().color(QPalette::Highlight);
        paintPresetIcon(p, rect(), m_filled ? QStringLiteral("heart.fill") : QStringLiteral("heart"), 14, color);
    }

private:
    bool m_filled;
    bool m_onAccent;
};

}  // namespace

bool confirmPresetDeletion(QWidget* parent, const RewritePreset& preset) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Delete Preset?"),
                      QStringLiteral("Are you sure you want to delete '") + preset.name +
                          QStringLiteral("' preset? This action cannot be undone."),
                      QMessageBox::NoButton, parent);
    alert.setObjectName(QStringLiteral("deletePresetAlert"));
    alert.setTextFormat(Qt::PlainText);
    QPushButton* remove = alert.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == remove;
}

void addPresetContextMenuItems(QMenu& menu, const RewritePreset& preset, const PresetCardActions& actions,
                               QWidget* dialogParent) {
    if (actions.onToggleFavorite) {
        QAction* fav = menu.addAction(preset.isFavorite ? QStringLiteral("Remove from Favorites")
                                                        : QStringLiteral("Add to Favorites"));
        QObject::connect(fav, &QAction::triggered, &menu, [f = actions.onToggleFavorite, preset] { f(preset); });
    }
    if (actions.onEdit) {
        QAction* edit = menu.addAction(uiIcon(UiSymbol::pencil), QStringLiteral("Edit"));
        QObject::connect(edit, &QAction::triggered, &menu, [f = actions.onEdit, preset] { f(preset); });
    }
    if (actions.onDelete && !preset.isPredefined) {
        QAction* remove = menu.addAction(uiIcon(UiSymbol::trash), QStringLiteral("Delete"));
        QObject::connect(remove, &QAction::triggered, dialogParent, [f = actions.onDelete, preset, dialogParent] {
            if (confirmPresetDeletion(dialogParent, preset)) f(preset);
        });
    }
}

PresetCard::PresetCard(const RewritePreset& preset, bool isSelected, PresetCardActions actions, QWidget* parent)
    : QAbstractButton(parent), m_preset(preset), m_selected(isSelected), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("presetCard"));
    setAccessibleName(preset.name);
    setAccessibleDescription(preset.presetDescription);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(76);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);
    auto* icon = new PresetIconView(preset.icon, 22, this);
    icon->setObjectName(QStringLiteral("presetIcon"));
    icon->setFixedSize(28, 28);
    QColor iconColor = isSelected ? QColor(Qt::white) : palette().color(QPalette::WindowText);
    if (!isSelected) iconColor.setAlphaF(0.85f);
    icon->setColor(iconColor);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(preset.name, this);
    name->setObjectName(QStringLiteral("presetName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont nf = name->font();
    nf.setPointSizeF(9.5);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    name->setMaximumHeight(QFontMetrics(nf).lineSpacing() * 2);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (isSelected) name->setStyleSheet(QStringLiteral("color: white"));
    texts->addWidget(name);
    if (!preset.presetDescription.isEmpty()) {
        auto* description = new QLabel(preset.presetDescription, this);
        description->setObjectName(QStringLiteral("presetDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        QFont df = description->font();
        df.setPointSizeF(8);
        description->setFont(df);
        description->setMaximumHeight(QFontMetrics(df).lineSpacing() * 2);
        description->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (isSelected) description->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7)"));
        else description->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(description);
    }
    row->addLayout(texts, 1);
    if (m_actions.onToggleFavorite) {
        m_heart = new HeartButton(preset.isFavorite, isSelected, this);
        connect(m_heart, &QToolButton::clicked, this, [this] { m_actions.onToggleFavorite(m_preset); });
        row->addWidget(m_heart, 0, Qt::AlignVCenter);
    }
}

QSize PresetCard::sizeHint() const { return QSize(190, std::max(76, layout()->sizeHint().height())); }

void PresetCard::setCornerBadge(bool shown) {
    m_badge = shown;
    update();
}

std::unique_ptr<QMenu> PresetCard::makeContextMenu() {
    // Not a child of the card: choosing an item may rebuild (and delete) the card.
    auto menu = std::make_unique<QMenu>();
    addPresetContextMenuItems(*menu, m_preset, m_actions, window());
    return menu;
}

void PresetCard::contextMenuEvent(QContextMenuEvent* event) {
    auto menu = makeContextMenu();
    if (!menu->isEmpty()) menu->exec(event->globalPos());
}

void PresetCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 20));
    p.drawRoundedRect(card.translated(0, 2), 10, 10);
    QColor fill = m_selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base);
    if (!m_selected) fill.setAlphaF(0.9f);
    p.setBrush(fill);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.1f);
    p.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : border, hasFocus() ? 1.5 : 1));
    p.drawRoundedRect(card, 10, 10);
    if (showsCustomEdge()) {
        QPainterPath clip;
        clip.addRoundedRect(card, 10, 10);
        p.setClipPath(clip);
        p.fillRect(QRectF(card.left(), card.top(), 3, card.height()), kOrange);
        p.setClipping(false);
    }
    if (m_badge) {
        const QRectF dot(card.right() - 22, card.top() + 6, 16, 16);
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.8f);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(dot);
        p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(dot.adjusted(4, 4, -4, -4), 60 * 16, 280 * 16);
    }
}

}  // namespace quillsong
