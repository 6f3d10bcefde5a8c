#include "ui/settings/permissions_view.h"

#include "shell/announcements_service.h"
#include "input/hotkey_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/notifications/notification_center.h"
#include "platform/wayland/wayland_session.h"
#include "ui/settings/settings_widgets.h"
#include "ui/common/compact_hero_section.h"
#include "ui/common/info_tip.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/ui_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace quillsong {
namespace {
QLabel* wrappedPlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
}  // namespace

namespace {
const QColor kGranted{0x34, 0xc7, 0x59};
const QColor kMissing{0xff, 0x95, 0x00};

// The card's action: a full-width bar with the title at the leading end and an arrow
// at the trailing one, white on an accent gradient.
class ActionBar : public QPushButton {
public:
    explicit ActionBar(QWidget* parent) : QPushButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 24 + 16 + 8, fm.height() + 16);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        if (isDown()) accent = accent.darker(115);
        QColor faded = accent;
        faded.setAlphaF(0.8f);
        QLinearGradient fill(0, 0, width(), 0);
        fill.setColorAt(0, accent);
        fill.setColorAt(1, faded);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        if (hasFocus()) {
            p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
        const QRect inner = rect().adjusted(12, 0, -12, 0);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(inner.adjusted(0, 0, -24, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        const int arrow = 16;
        p.drawPixmap(QRect(inner.right() - arrow, (height() - arrow) / 2, arrow, arrow),
                     monochromePixmap(uiIcon(UiSymbol::arrowRight), Qt::white, arrow, devicePixelRatioF()));
    }
};

// The card's symbol on a 44-point disc of its state's colour.
QPixmap stateDisc(const QString& symbol, const QColor& color, qreal devicePixelRatio) {
    QPixmap disc(QSize(44, 44) * devicePixelRatio);
    disc.setDevicePixelRatio(devicePixelRatio);
    disc.fill(Qt::transparent);
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = color;
    tint.setAlphaF(0.15f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QRectF(0, 0, 44, 44));
    paintPresetIcon(p, QRectF(0, 0, 44, 44), symbol, 22, color);
    return disc;
}
}  // namespace

PermissionCard::PermissionCard(Fields fields, QWidget* parent)
    : CardBackground(CardStyle{false, 16, false}, parent), m_fields(std::move(fields)) {
    setObjectName(QStringLiteral("permissionCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(44, 44);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* title = new QLabel(m_fields.title, this);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() + 1);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    titleRow->addWidget(title);
    if (m_fields.infoTipMessage) {
        InfoTip::Options tip;
        tip.iconSize = 16;
        m_tip = new InfoTip(*m_fields.infoTipMessage, m_fields.infoTipLink.value_or(QString()), tip, this);
        titleRow->addWidget(m_tip);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* description = wrappedPlainLabel(m_fields.description, this);
    description->setObjectName(QStringLiteral("description"));
    description->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(description);
    row->addLayout(texts, 1);

    auto* trailing = new QHBoxLayout;
    trailing->setSpacing(12);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setToolTip(QStringLiteral("Check again"));
    m_refresh->setAccessibleName(QStringLiteral("Check again"));
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setIconSize(QSize(14, 14));
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(refreshMs);
    m_turn->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& angle) { paintRefresh(angle.toReal()); });
    paintRefresh(0);
    connect(m_refresh, &QToolButton::clicked, this, &PermissionCard::refresh);
    trailing->addWidget(m_refresh);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setFixedSize(22, 22);
    trailing->addWidget(m_state);
    row->addLayout(trailing);
    column->addLayout(row);

    m_action = new ActionBar(this);
    m_action->setObjectName(QStringLiteral("action"));
    connect(m_action, &QPushButton::clicked, this, [this] { m_fields.buttonAction(); });
    column->addWidget(m_action);
    m_hint = wrappedPlainLabel(QString(), this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_hint->hide();
    column->addWidget(m_hint);
    update();
}

QString PermissionCard::stateText() const { return m_granted ? QStringLiteral("Granted") : QStringLiteral("Missing"); }

QString PermissionCard::symbolName() const {
    return m_granted ? m_fields.icon + QStringLiteral(".fill") : m_fields.icon;
}

void PermissionCard::paintRefresh(qreal angle) {
    const qreal dpr = devicePixelRatioF();
    QPixmap turned(QSize(14, 14) * dpr);
    turned.setDevicePixelRatio(dpr);
    turned.fill(Qt::transparent);
    QPainter p(&turned);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(7, 7);
    p.rotate(angle);
    p.translate(-7, -7);
    paintPresetIcon(p, QRectF(0, 0, 14, 14), QStringLiteral("arrow.clockwise"), 14,
                    palette().color(QPalette::PlaceholderText));
    p.end();
    m_refresh->setIcon(QIcon(turned));
}

void PermissionCard::update() {
    m_granted = m_fields.isGranted();
    const QColor color = m_granted ? kGranted : kMissing;
    m_icon->setPixmap(stateDisc(symbolName(), color, devicePixelRatioF()));
    m_icon->setProperty("symbol", symbolName());
    const QString seal = m_granted ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("xmark.seal.fill");
    m_state->setPixmap(presetIconImage(seal, 20, color).pixmap(QSize(20, 20), devicePixelRatioF()));
    m_state->setProperty("symbol", seal);
    m_state->setAccessibleName(stateText());
    m_state->setToolTip(stateText());
    m_action->setText(m_fields.buttonTitle());
    m_action->setVisible(!m_granted);
}

void PermissionCard::refresh() {
    m_refreshing = true;
    m_refresh->setEnabled(false);
    m_turn->stop();
    m_turn->start();
    m_fields.checkPermission();
    QPointer<PermissionCard> self(this);
    QTimer::singleShot(refreshMs, this, [self] {
        if (!self) return;
        self->m_refreshing = false;
        self->m_refresh->setEnabled(true);
    });
}

bool PermissionsView::openDesktopSettings(const QString& pane) { return DesktopSettings::open(pane); }

void PermissionCard::showHint(const QString& text) {
    m_hint->setText(text);
    m_hint->show();
}

void PermissionsView::openSettings(const QString& pane, const QString& cardTitle) {
    if (m_openSettings(pane)) return;
    if (PermissionCard* c = card(cardTitle)) c->showHint(DesktopSettings::hint(pane));
}

PermissionsView::PermissionsView(HotkeyManager& hotkeys, KeyboardShortcuts& shortcuts, UserDefaults& defaults,
                                 OpenSettings openSettings, QWidget* parent)
    : QScrollArea(parent),
      m_hotkeys(hotkeys),
      m_defaults(defaults),
      m_permissions(shortcuts),
      m_openSettings(std::move(openSettings)) {
    QVBoxLayout* page = preparePage(this, QStringLiteral("permissionsView"), QMargins(24, 24, 24, 24), 16);
    QWidget* content = page->parentWidget();
    page->addWidget(new CompactHeroSection(
        QStringLiteral("shield.lefthalf.filled"), QStringLiteral("App Permissions"),
        QStringLiteral("Quillsong requires the following permissions to function properly"), std::nullopt, content));

    PermissionManager* pm = &m_permissions;
    const QList<PermissionCard::Fields> cards = {
        {QStringLiteral("keyboard"), QStringLiteral("Keyboard Shortcut"),
         QStringLiteral("Set up a keyboard shortcut to use Quillsong anywhere"),
         [this, pm] {
             const HotkeyManager::HotkeyOption option = m_hotkeys.selectedHotkey1();
             const bool chosen = option != HotkeyManager::HotkeyOption::none;
             // A chosen hotkey counts only where its keys reach us.
             if (!WaylandSession::isWaylandSession())
                 return chosen && X11Session::hotkeyWorks(pm->x11Abilities(), HotkeyManager::isModifierKey(option));
             return WaylandSession::hotkeysReachApplication(SessionOutcomesTracker::shared().outcomes(), chosen);
         },
         [] { return QStringLiteral("Configure Shortcut"); }, [this] { configureShortcut(); },
         [pm] { pm->checkKeyboardShortcut(); }, std::nullopt, std::nullopt},
        {QStringLiteral("mic"), QStringLiteral("Microphone Access"),
         QStringLiteral("Allow Quillsong to record your voice for transcription"),
         [pm] { return pm->audioPermissionStatus() == MicrophoneStatus::authorized; },
         [pm] {
             return pm->audioPermissionStatus() == MicrophoneStatus::notDetermined
                        ? QStringLiteral("Request Permission")
                        : QStringLiteral("Open System Settings");
         },
         [this] { requestMicrophone(); }, [pm] { pm->checkMicrophone(); }, std::nullopt, std::nullopt},
        {QStringLiteral("hand.raised"), QStringLiteral("Accessibility Access"),
         QStringLiteral("Allow Quillsong to read the text around your cursor"),
         [pm] {
             // What the card stands for on Wayland is the paste itself.
             return pm->isAccessibilityEnabled() ||
                    (WaylandSession::isWaylandSession() &&
                     WaylandSession::pasteWorks(WaylandSession::current(),
                                                SessionOutcomesTracker::shared().outcomes()));
         },
         [] { return QStringLiteral("Open System Settings"); }, [this] { openAccessibilitySettings(); },
         [pm] { pm->checkAccessibility(); },
         QStringLiteral(
             "On X11, Quillsong pastes the transcribed text with a Ctrl+V keystroke sent through XTest, which "
             "needs no permission. The desktop's accessibility bus lets it read the text around your cursor, "
             "so that Smart Insert can fit spacing and capitalization, and the address of the page in your "
             "browser, for Website Modes: Firefox shows its address bar once the bus is on; Chromium, Google "
             "Chrome, Brave, Vivaldi, Microsoft Edge and Opera only when started with "
             "--force-renderer-accessibility (Debian's Chromium: add it to CHROMIUM_FLAGS in a file in "
             "/etc/chromium.d/). Until then the mode of the browser itself applies."),
         std::nullopt},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Screen Recording Access"),
         QStringLiteral("Allow Quillsong to understand context from your screen for transcript AI Processing"),
         [pm] {
             // On X11 nothing is to be permitted: the card tells whether window context works.
             if (!WaylandSession::isWaylandSession()) return X11Session::windowContextWorks(pm->x11Abilities());
             return pm->isScreenRecordingEnabled();
         },
         [] { return QStringLiteral("Request Permission"); }, [this] { showScreenCaptureAlert(); },
         [pm] { pm->checkScreenRecording(); },
         QStringLiteral(
             "Quillsong captures on-screen text to understand the context of your voice input, which "
             "significantly improves transcription accuracy. Your privacy is important: this data is processed "
             "locally and is not stored.") +
             (WaylandSession::isWaylandSession()
                  ? QStringLiteral(" On this Wayland desktop it reads the windows of X11 applications (XWayland) "
                                   "only; a native Wayland window gives no window text.")
                  : QString()),
         AnnouncementsService::builtInSiteUrl() + QStringLiteral("/docs/contextual-awareness")},
    };
    for (const PermissionCard::Fields& fields : cards) {
        auto* c = new PermissionCard(fields, content);
        m_cards.append(c);
        page->addWidget(c);
    }
    m_sessionNotes = new CardBackground(CardStyle{false, 16, false}, content);
    m_sessionNotes->setObjectName(QStringLiteral("sessionNotes"));
    page->addWidget(m_sessionNotes);
    const auto describeSession = [this] {
        setSessionNotes(sessionLines(), WaylandSession::isWaylandSession() ? Session::wayland : Session::x11);
    };
    describeSession();
    page->addStretch();
    // The desktop answers the shortcut and keyboard requests after start-up.
    connect(&SessionOutcomesTracker::shared(), &SessionOutcomesTracker::changed, this, [this, describeSession] {
        if (WaylandSession::isWaylandSession()) describeSession();
        for (PermissionCard* c : m_cards) c->update();
    });

    connect(&m_permissions, &PermissionManager::changed, this, [this, describeSession] {
        if (!WaylandSession::isWaylandSession() && m_permissions.x11Abilities() != m_describedX11) describeSession();
        for (PermissionCard* c : m_cards) c->update();
    });
    connect(&m_hotkeys, &HotkeyManager::selectedHotkey1Changed, this, [this] { m_cards[0]->update(); });
}

QStringList PermissionsView::sessionLines() {
    if (WaylandSession::isWaylandSession())
        return WaylandSession::describe(WaylandSession::current(), SessionOutcomesTracker::shared().outcomes());
    m_describedX11 = m_permissions.x11Abilities();
    return m_describedX11.display ? X11Session::describe(m_describedX11) : QStringList();
}

void PermissionsView::setSessionNotes(const QStringList& lines, Session session) {
    delete m_sessionNotes->layout();
    qDeleteAll(m_sessionNotes->findChildren<QLabel*>(Qt::FindDirectChildrenOnly));
    auto* column = new QVBoxLayout(m_sessionNotes);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    const bool wayland = session == Session::wayland;
    auto* title = wrappedPlainLabel(
        wayland ? QStringLiteral("On this desktop (Wayland session)") : QStringLiteral("On this desktop (X11 session)"),
        m_sessionNotes);
    title->setObjectName(QStringLiteral("sessionTitle"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    for (const QString& line : lines) column->addWidget(wrappedPlainLabel(line, m_sessionNotes));
    delete m_sessionNotes->findChild<QCheckBox*>();
    m_sessionNotes->setVisible(!lines.isEmpty());
    if (!wayland) return;
    auto* devices = new QCheckBox(
        QStringLiteral("Read the keyboard devices for a lone modifier hotkey (from the next start)"), m_sessionNotes);
    devices->setObjectName(QStringLiteral("readInputDevices"));
    devices->setChecked(m_defaults.boolValue(settings::readInputDevices));
    connect(devices, &QCheckBox::toggled, this, [this](bool on) { m_defaults.set(settings::readInputDevices, on); });
    column->addWidget(devices);
    m_sessionNotes->setVisible(!lines.isEmpty());
}

PermissionCard* PermissionsView::card(const QString& title) const {
    for (PermissionCard* c : m_cards)
        if (c->title() == title) return c;
    return nullptr;
}

void PermissionsView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    m_permissions.applicationDidBecomeActive();
}

void PermissionsView::configureShortcut() {
    NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                             {{Notifications::Keys::destination, QStringLiteral("Settings")}});
}

void PermissionsView::requestMicrophone() {
    if (m_permissions.audioPermissionStatus() == MicrophoneStatus::notDetermined)
        m_permissions.requestMicrophonePermission();
    else openSettings(QStringLiteral("microphone"), QStringLiteral("Microphone Access"));
}

void PermissionsView::openAccessibilitySettings() {
    openSettings(QStringLiteral("accessibility"), QStringLiteral("Accessibility Access"));
}

void PermissionsView::allowScreenRecording() {
    m_permissions.requestScreenRecordingPermission();
    openSettings(QStringLiteral("screen"), QStringLiteral("Screen Recording Access"));
}

void PermissionsView::showScreenCaptureAlert() {
    if (m_alert) return;
    QMessageBox* alert = makeAlert(
        this, m_alert, QStringLiteral("Screen Recording Permission"),
        QStringLiteral(
            "Quillsong needs Screen Recording permission to read on-screen text and use it as context for better "
            "transcription accuracy. Your screen content is processed locally and never stored or sent anywhere."));
    alert->setObjectName(QStringLiteral("screenCaptureAlert"));
    QPushButton* allow = alert->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    connect(alert, &QMessageBox::buttonClicked, this, [this, allow](QAbstractButton* pressed) {
        if (pressed == allow) allowScreenRecording();
    });
    alert->open();
}

}  // namespace quillsong
