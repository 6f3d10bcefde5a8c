#include "ui/settings/permissions_view.h"

#include "shell/announcements_service.h"
#include "input/hotkey_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/notifications/notification_center.h"
#include "platform/wayland/wayland_session.h"
#include "ui/settings/settings_widgets.h"
#include "ui/common/ui_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {
QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
}  // namespace

PermissionCard::PermissionCard(Fields fields, QWidget* parent) : QFrame(parent), m_fields(std::move(fields)) {
    setObjectName(QStringLiteral("permissionCard"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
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
    auto* title = plain(m_fields.title, this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    titleRow->addWidget(title);
    if (m_fields.infoTipMessage) {
        m_tip = new InfoTip(*m_fields.infoTipMessage, m_fields.infoTipLink.value_or(QString()), this);
        titleRow->addWidget(m_tip);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    auto* description = plain(m_fields.description, this);
    description->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(description);
    row->addLayout(texts, 1);

    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    setSymbol(m_refresh, UiSymbol::refresh, QStringLiteral("Check again"));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, &PermissionCard::refresh);
    row->addWidget(m_refresh);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("state"));
    row->addWidget(m_state);
    column->addLayout(row);

    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("action"));
    connect(m_action, &QPushButton::clicked, this, [this] { m_fields.buttonAction(); });
    column->addWidget(m_action);
    m_hint = plain(QString(), this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_hint->hide();
    column->addWidget(m_hint);
    update();
}

QString PermissionCard::stateText() const { return m_granted ? QStringLiteral("Granted") : QStringLiteral("Missing"); }

void PermissionCard::update() {
    m_granted = m_fields.isGranted();
    setSymbol(m_icon, m_granted ? UiSymbol::granted : UiSymbol::warning, 32);
    m_icon->setProperty("symbol", m_granted ? m_fields.icon + QStringLiteral(".fill") : m_fields.icon);
    setSymbol(m_state, m_granted ? UiSymbol::granted : UiSymbol::denied, 18);
    m_state->setAccessibleName(stateText());
    m_action->setText(m_fields.buttonTitle());
    m_action->setIcon(uiIcon(UiSymbol::arrowRight));
    m_action->setLayoutDirection(Qt::RightToLeft);  // the arrow after the title
    m_action->setVisible(!m_granted);
}

void PermissionCard::refresh() {
    m_refreshing = true;
    m_refresh->setEnabled(false);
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
    addPageHeader(page, QStringLiteral("App Permissions"),
                  QStringLiteral("Quillsong requires the following permissions to function properly"),
                  Qt::AlignHCenter);

    PermissionManager* pm = &m_permissions;
    const QList<PermissionCard::Fields> cards = {
        {QStringLiteral("keyboard"), QStringLiteral("Keyboard Shortcut"),
         QStringLiteral("Set up a keyboard shortcut to use Quillsong anywhere"),
         [this] {
             const bool chosen = m_hotkeys.selectedHotkey1() != HotkeyManager::HotkeyOption::none;
             // On Wayland a chosen hotkey counts only where keys reach us at all.
             if (!WaylandSession::isWaylandSession()) return chosen;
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
             "browser, for Website Modes."),
         std::nullopt},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Screen Recording Access"),
         QStringLiteral("Allow Quillsong to understand context from your screen for transcript AI Processing"),
         [pm] { return pm->isScreenRecordingEnabled(); }, [] { return QStringLiteral("Request Permission"); },
         [this] { showScreenCaptureAlert(); }, [pm] { pm->checkScreenRecording(); },
         QStringLiteral(
             "Quillsong captures on-screen text to understand the context of your voice input, which "
             "significantly improves transcription accuracy. Your privacy is important: this data is processed "
             "locally and is not stored."),
         AnnouncementsService::builtInSiteUrl() + QStringLiteral("/docs/contextual-awareness")},
    };
    for (const PermissionCard::Fields& fields : cards) {
        auto* c = new PermissionCard(fields, content);
        m_cards.append(c);
        page->addWidget(c);
    }
    m_sessionNotes = new QFrame(content);
    m_sessionNotes->setObjectName(QStringLiteral("sessionNotes"));
    m_sessionNotes->setFrameShape(QFrame::StyledPanel);
    page->addWidget(m_sessionNotes);
    const auto describeSession = [this] {
        setSessionNotes(
            WaylandSession::describe(WaylandSession::current(), SessionOutcomesTracker::shared().outcomes()));
    };
    describeSession();
    page->addStretch();
    // The desktop answers the shortcut and keyboard requests after start-up.
    connect(&SessionOutcomesTracker::shared(), &SessionOutcomesTracker::changed, this, [this, describeSession] {
        if (WaylandSession::isWaylandSession()) describeSession();
        for (PermissionCard* c : m_cards) c->update();
    });

    connect(&m_permissions, &PermissionManager::changed, this, [this] {
        for (PermissionCard* c : m_cards) c->update();
    });
    connect(&m_hotkeys, &HotkeyManager::selectedHotkey1Changed, this, [this] { m_cards[0]->update(); });
}

void PermissionsView::setSessionNotes(const QStringList& lines) {
    delete m_sessionNotes->layout();
    qDeleteAll(m_sessionNotes->findChildren<QLabel*>(Qt::FindDirectChildrenOnly));
    auto* column = new QVBoxLayout(m_sessionNotes);
    column->setSpacing(8);
    auto* title = plain(QStringLiteral("On this desktop (Wayland session)"), m_sessionNotes);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    for (const QString& line : lines) column->addWidget(plain(line, m_sessionNotes));
    delete m_sessionNotes->findChild<QCheckBox*>();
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
