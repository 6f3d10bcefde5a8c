#pragma once
#include "input/cursor_paster.h"
#include "input/terminal_paste.h"
#include "platform/clipboard/clipboard_contents.h"
#include "platform/wayland/sway_ipc.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace quillsong {

class DataControlClipboard;
class KeyChordSender;
class UserDefaults;
class WaylandConnection;
class WaylandVirtualKeyboard;

// Inserts text at the cursor of any window of a wlroots-style Wayland session: the text
// goes on the seat's clipboard through data control, and 0.05 s later the paste chord
// comes from a virtual keyboard of our own (else from the session's other keys, the
// desktop portal's keyboard): Ctrl+V, Ctrl+Shift+V in a terminal, and
// Shift+Insert when the focused application is unknown (then, and only then, the
// primary selection holds the text too, so terminals and other applications both
// paste it). The user's selections (every format) come back once the target has read
// the text, at the latest after "clipboardRestoreDelay" (at least 0.25 s), each only
// while it still holds our text, unless "copyToClipboard" is on; a primary selection
// that was empty is emptied again. Without keys the text stays on the
// clipboard and the user is told to paste it; a declined keyboard session is asked
// for again (at most once a minute). Main thread only.
// Without data control (GNOME) the X11 clipboard path of CursorPaster runs, with the
// session's keys in place of XTest.
class WaylandPaster : public QObject {
    Q_OBJECT
public:
    using FocusedQuery = std::function<std::optional<FocusedWindow>()>;

    // The session's paster: non-null on a Wayland session whose compositor offers data
    // control; made on first use, over `defaults` (the application's settings store).
    static WaylandPaster* forSession(UserDefaults& defaults);
    // The session's paste keys where the compositor offers no virtual keyboard (the
    // desktop portal's keyboard session); set by start-up before the first paste.
    static void setSessionKeys(KeyChordSender* keys);
    static KeyChordSender* sessionKeys();
    // Tells the user that the text waits on the clipboard: once per run, and each time
    // `keys` (when given) asks the user again to let it type.
    static void tellToPaste(ToastPresenter& toasts, KeyChordSender* keys);

    // `keys`: what types the paste chord; null: a virtual keyboard of our own.
    WaylandPaster(WaylandConnection& connection, UserDefaults& defaults, FocusedQuery focused,
                  KeyChordSender* keys = nullptr, QObject* parent = nullptr);
    ~WaylandPaster() override;

    bool isAvailable() const;
    bool canSendKeys() const;
    void pasteAtCursor(const QString& text, CursorPaster::Clipboard after = CursorPaster::Clipboard::restore,
                       ToastPresenter& toasts = ToastPresenter::logOnly());
    void pressReturn();
    bool isRestorePending() const { return m_savedClipboard.has_value(); }
    DataControlClipboard& clipboard() const { return *m_clipboard; }

Q_SIGNALS:
    // The chord went out (for tests and diagnostics): "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert".
    void pasteKeysSent(const QString& chord);
    void restored();

private:
    void sendPasteKeys(PasteChord chord, ToastPresenter& toasts);
    void onServed(quint64 id, const QString& format);
    void restore();
    void abandon();

    WaylandConnection& m_connection;
    UserDefaults& m_defaults;
    FocusedQuery m_focused;
    std::unique_ptr<DataControlClipboard> m_clipboard;
    std::unique_ptr<WaylandVirtualKeyboard> m_virtualKeyboard;
    KeyChordSender* m_keys = nullptr;  // the virtual keyboard or the one given

    std::optional<QList<ClipboardItem>> m_savedClipboard;  // set while a restore is due
    std::optional<QList<ClipboardItem>> m_savedPrimary;    // when the paste used the primary selection
    quint64 m_clipboardOffer = 0;
    quint64 m_primaryOffer = 0;
    bool m_keysSent = false;
    QElapsedTimer m_started;
    QTimer m_deadline;
    QTimer m_settle;
};

}  // namespace quillsong
