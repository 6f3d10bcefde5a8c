#pragma once
// The "Permissions" page: one card per thing dictation needs (the recording shortcut,
// the microphone, accessibility and screen reading), each telling whether it is in
// place and offering the action that gets it, and what works on this session.
#include "ui/common/card_background.h"
#include "ui/settings/permission_manager.h"

#include <QFrame>
#include <QScrollArea>

#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVariantAnimation;

namespace quillsong {

class UserDefaults;

class HotkeyManager;
class InfoTip;

class PermissionCard : public CardBackground {
    Q_OBJECT
public:
    struct Fields {
        QString icon, title, description;
        std::function<bool()> isGranted;
        std::function<QString()> buttonTitle;
        std::function<void()> buttonAction;
        std::function<void()> checkPermission;
        std::optional<QString> infoTipMessage;
        std::optional<QString> infoTipLink;
    };
    explicit PermissionCard(Fields fields, QWidget* parent = nullptr);

    QString title() const { return m_fields.title; }
    bool isGranted() const { return m_granted; }
    bool isRefreshing() const { return m_refreshing; }
    QPushButton* actionButton() const { return m_action; }
    QToolButton* refreshButton() const { return m_refresh; }
    InfoTip* infoTip() const { return m_tip; }
    // Words for what to change by hand, shown under the card's button.
    void showHint(const QString& text);
    QLabel* hintLabel() const { return m_hint; }
    QString stateText() const;   // the seal's accessible text: "Granted" or "Missing"
    QString symbolName() const;  // the icon's symbol: filled once granted

    void update();
    void refresh();
    static constexpr int refreshMs = 500;

private:
    void paintRefresh(qreal angle);

    Fields m_fields;
    bool m_granted = false;
    bool m_refreshing = false;
    QLabel* m_icon;
    QLabel* m_state;
    QToolButton* m_refresh;
    QVariantAnimation* m_turn;
    QPushButton* m_action;
    InfoTip* m_tip = nullptr;
    QLabel* m_hint = nullptr;
};

class PermissionsView : public QScrollArea {
    Q_OBJECT
public:
    // Opens the desktop's settings pane: "microphone", "accessibility" or "screen".
    // Opens the desktop's settings at `pane`; false when nothing could be opened (the
    // card then says which setting to change).
    using OpenSettings = std::function<bool(const QString& pane)>;
    static bool openDesktopSettings(const QString& pane);

    PermissionsView(HotkeyManager& hotkeys, KeyboardShortcuts& shortcuts, UserDefaults& defaults,
                    OpenSettings openSettings = openDesktopSettings, QWidget* parent = nullptr);

    PermissionManager& permissionManager() { return m_permissions; }
    PermissionCard* card(const QString& title) const;
    QMessageBox* screenCaptureAlert() const { return m_alert; }

    // "On this desktop": what works on this session (hotkeys, paste, the text around the
    // cursor, window context) and what the user can do about the rest, one sentence a
    // line; hidden when empty (no display at all).
    enum class Session { x11, wayland };
    void setSessionNotes(const QStringList& lines, Session session);
    QFrame* sessionNotes() const { return m_sessionNotes; }

    void configureShortcut();
    void requestMicrophone();
    void openAccessibilitySettings();
    void openSettings(const QString& pane, const QString& cardTitle);
    void allowScreenRecording();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showScreenCaptureAlert();
    QStringList sessionLines();  // the notes of this session, as last checked

    HotkeyManager& m_hotkeys;
    UserDefaults& m_defaults;
    PermissionManager m_permissions;
    OpenSettings m_openSettings;
    QList<PermissionCard*> m_cards;
    QMessageBox* m_alert = nullptr;
    QFrame* m_sessionNotes = nullptr;
    X11Abilities m_describedX11;
};

}  // namespace quillsong
