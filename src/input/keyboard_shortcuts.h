#pragma once
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

#include "platform/notifications/toast_presenter.h"
#include "platform/x11/x11_input_monitor.h"

namespace quillsong {

class UserDefaults;

// A key combination: one key and its modifiers (Qt's names; Meta is Super).
struct Shortcut {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;

    QString toString() const;  // "Ctrl+Alt+K"
    static std::optional<Shortcut> fromString(const QString& text);
    bool operator==(const Shortcut&) const = default;
};

// Named global shortcuts. The combination of a name is stored in the defaults under
// "KeyboardShortcuts_" + name (absent: none recorded; no name has a default). While a
// name has a combination and at least one handler, the combination is grabbed on the
// root window, so it is taken from every application; a grab another client holds is
// reported to the user. Main thread only.
class KeyboardShortcuts : public QObject {
    Q_OBJECT
public:
    KeyboardShortcuts(UserDefaults& defaults, X11InputMonitor* monitor,
                      ToastPresenter& toasts = ToastPresenter::logOnly(), QObject* parent = nullptr);
    ~KeyboardShortcuts() override;

    std::optional<Shortcut> shortcut(const QString& name) const;
    bool hasShortcut(const QString& name) const { return shortcut(name).has_value(); }
    void setShortcut(const QString& name, const std::optional<Shortcut>& shortcut);
    void reset(const QString& name) { setShortcut(name, std::nullopt); }
    // A combination kept in memory only (the recorder's, while it shows): it stands for
    // the stored one of `name` until cleared with none. Nothing is written.
    void setTemporaryShortcut(const QString& name, const std::optional<Shortcut>& shortcut);
    // The same for several names, grabbed and released together in one exchange with
    // the X server (the recorder's show sets some twenty).
    void setTemporaryShortcuts(const QList<std::pair<QString, std::optional<Shortcut>>>& shortcuts);

    void onKeyDown(const QString& name, std::function<void()> handler);
    void onKeyUp(const QString& name, std::function<void()> handler);
    // Drops every key-down and key-up handler of `name` (and so its grab).
    void removeHandlers(const QString& name);

    // Whether the combination of `name` is grabbed now.
    bool isGrabbed(const QString& name) const { return m_grabs.contains(name); }

Q_SIGNALS:
    // Another application holds the combination of `name`.
    void grabRefused(const QString& name, const QString& shortcut);

private:
    using Combo = X11InputMonitor::KeyCombo;
    void update(const QString& name) { update(QStringList{name}); }
    void update(const QStringList& names);
    std::optional<Combo> comboFor(const Shortcut& shortcut) const;
    void handleKey(quint32 keycode, unsigned int modifiers, bool down);

    UserDefaults& m_defaults;
    X11InputMonitor* m_monitor;
    ToastPresenter& m_toasts;
    QHash<QString, QList<std::function<void()>>> m_down, m_up;
    QHash<QString, Shortcut> m_temporary;
    QHash<QString, Combo> m_grabs;
    QHash<QString, Combo> m_refused;        // reported once until the name's combination changes
    QHash<quint32, QStringList> m_pressed;  // keycode -> names fired on its key-down
};

}  // namespace quillsong
