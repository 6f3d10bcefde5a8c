#pragma once
// Shared pieces of the input tests: the X11 rig check, "physical" key and button
// presses through the Xvfb devices, a fake dictation controller and the peer window.
#include "input/dictation_control.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"
#include "support/rigs.h"

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

typedef struct _XDisplay Display;

// Fails the test (never skips) when the X11 rig is missing; then takes the display for
// this test alone (focus, clipboard and grabs are shared by everything on it).
#define REQUIRE_X11_RIG()                                                                                       \
    do {                                                                                                        \
        ASSERT_TRUE(::quillsong::test::requireRig(::quillsong::test::Rig::X11));                                \
        ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "the input tests need the xcb platform on the X11 rig"; \
        ::quillsong::test::lockDisplay();                                                                       \
    } while (0)

namespace quillsong {
class RemoteDesktopKeyboard;
}

namespace quillsong::test {

// Starts `keys`' session and waits for the desktop's answer; `consent`, when given,
// answers the desktop's dialog as the user would, meanwhile. Fails with the reason the
// desktop gave.
::testing::AssertionResult startKeyboardSession(RemoteDesktopKeyboard& keys,
                                                const std::function<::testing::AssertionResult()>& consent = {});

// Waits until the accessibility bus names `name` as the application with the focus
// (Power Mode's view where the compositor tells nothing).
::testing::AssertionResult focusedApplicationIs(const QString& name);

// The titles of the toasts shown, in order.
struct ToastTitles : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles.append(title); }
};

// Key and button presses of the server's own (non-XTEST) input devices, as a user
// would make them; and synthetic ones of the XTEST device, as a paste makes them.
class X11Input {
public:
    X11Input();
    ~X11Input();
    bool isValid() const { return m_keyboard != nullptr && m_pointer != nullptr; }
    unsigned int keycode(const char* xkbName) const;
    unsigned int keycodeForKeysym(unsigned long keysym) const;
    void key(unsigned int keycode, bool down);
    void tap(unsigned int keycode, int holdMs);
    void button(int button, bool down);
    void syntheticKey(unsigned int keycode, bool down);
    // Presses the modifiers and the key, then releases all.
    void chord(const QList<unsigned int>& modifiers, unsigned int keycode);
    Display* display() const { return m_display; }

private:
    Display* m_display = nullptr;
    void* m_keyboard = nullptr;
    void* m_pointer = nullptr;
};

// Waits until no other test process uses the X display (released at exit).

// Lets the event loop run for `ms` milliseconds.
void spin(int ms);

class FakeDictation : public DictationControl {
public:
    RecordingState state = RecordingState::idle;
    bool visible = false;
    bool refusesStart = false;  // a press opens nothing (no model chosen, say)
    int toggles = 0;
    int cancels = 0;
    QList<QUuid> powerModeToggles;
    EnhancementControl* enhancement = nullptr;

    RecordingState recordingState() const override { return state; }
    bool isMiniRecorderVisible() const override { return visible; }
    void handleToggleMiniRecorder() override;
    void handleHeldKeyReleased() override {
        if (visible) handleToggleMiniRecorder();
    }
    void toggleMiniRecorder(std::optional<QUuid> id) override {
        if (id) powerModeToggles.append(*id);
    }
    void cancelRecording() override;
    EnhancementControl* enhancementService() const override { return enhancement; }
    void setVisible(bool value);
};

// A terminal (foot, xterm) running `cat` into a file of its own, so that what is pasted
// into it can be read back byte for byte; `environment` is added to the test's own.
class TerminalProcess {
public:
    TerminalProcess(const QString& program, const QMap<QString, QString>& environment);
    ~TerminalProcess();
    // Waits until it runs and `focused` says it has the keyboard focus.
    bool waitForFocus(const std::function<bool()>& focused);
    bool waitForTyped(const QByteArray& text);
    QByteArray typed() const;  // what it was given so far
    qint64 processId() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QString m_out;
    QProcess m_process;
};

// A hotkey manager over a private settings file, without the X11 key monitor: its key
// events come from the test (directly, the desktop portal, the compositor or a device).
struct HotkeyRig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    KeyboardShortcuts shortcuts{defaults, nullptr};
    FakeDictation dictation;
    std::unique_ptr<HotkeyManager> manager;
    // The manager's time of receipt; the real clock when left empty.
    std::function<double()> clock;

    // Builds the manager on the settings as they are now (`keyReader`: its device keys).
    void start(EvdevKeyReader* keyReader = nullptr) {
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.shortcuts = &shortcuts;
        env.keyReader = keyReader;
        if (clock) env.clock = clock;
        manager = std::make_unique<HotkeyManager>(dictation, env);
    }
};

// The peer window (tests/input/peers/input_peer.cpp) in its own process; on X11 unless
// `environment` says otherwise (its entries override the test's own).
class Peer {
public:
    explicit Peer(const QStringList& arguments = {}, const QString& resourceName = {},
                  const QMap<QString, QString>& environment = {});
    ~Peer();
    bool started() const { return m_started; }
    // Waits for a line starting with `prefix` and returns the rest (nullopt on timeout).
    // Lines before it are passed over: the next call looks at the lines after it.
    std::optional<QString> waitFor(const QString& prefix, int timeoutMs = 30000);
    // Waits until the line edit shows `text`.
    bool waitForText(const QString& text, int timeoutMs = 30000);
    void send(const QString& command);
    QStringList lines() const { return m_lines; }
    // On the Wayland rig: types Shift into the focused peer and waits until it saw the
    // key. Its own copies need the serial of an input event: the compositor refuses a
    // selection set without one, while Qt believes it owns the clipboard.
    bool takeAWaylandKey();
    // After "copy-rich": waits until the peer reads that clipboard back (its text, HTML
    // and image), as after a paste that restored it.
    ::testing::AssertionResult readsBackItsRichCopy();

private:
    void read();
    QProcess m_process;
    QStringList m_lines;
    int m_consumed = 0;
    QByteArray m_buffer;
    bool m_started = false;
};

}  // namespace quillsong::test
