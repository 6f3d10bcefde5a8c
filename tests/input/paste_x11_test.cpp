// Paste into real X11 windows (the peer program) and the clipboard restore around it.
#include "input/cursor_paster.h"
#include "input/paste_timing.h"
#include "input/terminal_paste.h"
#include "platform/notifications/toast_presenter.h"
#include "input_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/xkb/xkb_layout.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
class PasteX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X11_RIG();
        setRestoreDelay(2.0);
    }
    // Pastes as the dictation does, a paste that cannot be made told to `toasts`.
    void paste(const QString& text) {
        CursorPaster::pasteAtCursor(text, UserDefaults::standard(), CursorPaster::Clipboard::restore, toasts);
    }

    static void setRestoreDelay(double seconds) {
        UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), seconds);
    }
    static bool waitForRestore(int timeoutMs = 30000) {
        return QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, timeoutMs);
    }
    // Lets the peer own the clipboard with the given command, and waits until this
    // process has heard of it (until then Qt offers the previous owner's formats).
    static void copyFromPeer(Peer& peer, const QString& command) {
        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        peer.send(command);
        ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));
        ASSERT_TRUE(!changed.isEmpty() || changed.wait(30000)) << "the peer's copy never reached this process";
    }
    static std::unique_ptr<Peer> focusedPeer(const QStringList& args = {}, const QString& resourceName = {}) {
        auto peer = std::make_unique<Peer>(args, resourceName);
        EXPECT_TRUE(peer->started());
        EXPECT_TRUE(peer->waitFor(QStringLiteral("ready"))) << "the peer window never got the focus";
        return peer;
    }

    ToastTitles toasts;
};

// A real terminal program from the distribution on the rig display. Its shell puts the
// tty in raw mode and writes the first `expectedBytes` bytes it receives to a file.
class RealTerminal {
public:
    // `execute`: the option after which the terminal takes the command and its arguments.
    RealTerminal(const QString& program, const QStringList& options, const QString& wmInstance, int expectedBytes,
                 const QString& execute = QStringLiteral("-e"))
        : m_instance(wmInstance) {
        m_output = m_dir.filePath(QStringLiteral("received"));
        const QString ready = m_dir.filePath(QStringLiteral("ready"));
        const QString script = QStringLiteral(
                                   "stty raw -echo; : > '%1'; dd bs=1 count=%2 of='%3.part' 2>/dev/null && "
                                   "mv '%3.part' '%3'; "
                                   "sleep 30")
                                   .arg(ready)
                                   .arg(expectedBytes)
                                   .arg(m_output);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, options + QStringList{execute, QStringLiteral("sh"), QStringLiteral("-c"), script});
        m_display = XOpenDisplay(nullptr);
        m_ok = m_process.waitForStarted(10000) && m_display &&
               QTest::qWaitFor([&] { return QFile::exists(ready) && (m_window = findWindow()) != 0; }, 30000);
    }
    ~RealTerminal() {
        m_process.kill();
        m_process.waitForFinished(5000);
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_ok; }
    void focus() {
        XRaiseWindow(m_display, m_window);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    // The bytes received; when they stay fewer than expected, "partial: " and those.
    std::optional<QString> waitForReceived() {
        if (!QTest::qWaitFor([&] { return QFile::exists(m_output); }, 30000)) {
            QFile part(m_output + QStringLiteral(".part"));
            if (!part.open(QIODevice::ReadOnly)) return std::nullopt;
            return QStringLiteral("partial: ") + QString::fromUtf8(part.readAll());
        }
        QFile file(m_output);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }

private:
    // The terminal's largest viewable top-level window of its WM_CLASS (no window
    // manager on the rig display: top-level windows are children of the root).
    Window findWindow() const {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window best = 0;
        int bestArea = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count; ++i) {
            XClassHint hint{};
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (!XGetClassHint(m_display, children[i], &hint)) continue;
            const bool match = hint.res_name && m_instance == QLatin1String(hint.res_name);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (match && attributes.width * attributes.height > bestArea) {
                best = children[i];
                bestArea = attributes.width * attributes.height;
            }
        }
        if (children) XFree(children);
        return best;
    }

    QTemporaryDir m_dir;
    QString m_output;
    QString m_instance;
    QProcess m_process;
    Display* m_display = nullptr;
    Window m_window = 0;
    bool m_ok = false;
};

// Waits for a viewable top-level window titled `title`; 0 when none came.
Window waitForWindowTitled(Display* display, const QString& title) {
    Window shown = 0;
    (void)QTest::qWaitFor(
        [&] {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
            for (unsigned int i = 0; i < count && !shown; ++i) {
                XWindowAttributes attributes{};
                char* name = nullptr;
                if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                    continue;
                if (XFetchName(display, children[i], &name) && name) {
                    if (QString::fromUtf8(name) == title) shown = children[i];
                    XFree(name);
                }
            }
            if (children) XFree(children);
            return shown != 0;
        },
        30000);
    return shown;
}

// What a terminal's program reads of a pasted text: each line end as Return.
QString asTyped(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char('\r')); }

QString ownSelection(QClipboard::Mode mode, const QString& text) {
    QGuiApplication::clipboard()->setText(text, mode);
    return text;
}
}  // namespace

// xterm pastes PRIMARY with Shift+Insert (Ctrl+Shift+V would type ^V); a VTE terminal
// pastes CLIPBOARD with Ctrl+Shift+V. Both selections come back afterwards.
TEST_F(PasteX11, RealTerminalsGetTheirOwnChordAndBothSelectionsComeBack) {
    struct Case {
        QString program;
        QStringList options;
        QString instance;
    } const cases[] = {
        {QStringLiteral("xterm"),
         {QStringLiteral("-xrm"), QStringLiteral("XTerm*allowWindowOps: false")},
         QStringLiteral("xterm")},
        {QStringLiteral("lxterminal"), {QStringLiteral("--no-remote")}, QStringLiteral("lxterminal")},
    };
    const QString text = QStringLiteral("dictated into a terminal\nsecond line: déjà vu ✓");
    const QString typed = asTyped(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        ASSERT_FALSE(QStandardPaths::findExecutable(c.program).isEmpty())
            << c.program.toStdString() << " is not installed (scripts/bootstrap installs it)";
        RealTerminal terminal(c.program, c.options, c.instance, int(typed.toUtf8().size()));
        ASSERT_TRUE(terminal.ok()) << "the terminal window never appeared";
        const QString clip = ownSelection(QClipboard::Clipboard, QStringLiteral("user clipboard"));
        const QString primary = ownSelection(QClipboard::Selection, QStringLiteral("user selection"));
        terminal.focus();
        paste(text);
        EXPECT_EQ(terminal.waitForReceived(), typed);
        EXPECT_TRUE(waitForRestore());
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), clip);
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), primary);
    }
}

TEST_F(PasteX11, APrimarySelectionTakenMeanwhileIsKept) {
    // The peer (as a terminal by its class, but reading nothing) leaves the restore to
    // the deadline, so the selection can be taken between the keystroke and the restore.
    setRestoreDelay(3.0);
    auto peer = focusedPeer({}, QStringLiteral("kitty"));
    ownSelection(QClipboard::Selection, QStringLiteral("before"));
    paste(QStringLiteral("dictated"));
    ASSERT_EQ(peer->waitFor(QStringLiteral("key:")), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("dictated"));
    ownSelection(QClipboard::Selection, QStringLiteral("selected meanwhile"));
    EXPECT_TRUE(waitForRestore());
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("selected meanwhile"));
}

// xfce4-terminal reads a multi-line text once, asks "Potentially Unsafe Paste", and
// reads it again when the user clicks Paste: the text must still be there then.
TEST_F(PasteX11, ATerminalThatAsksFirstGetsTheTextOnItsSecondRead) {
    auto peer =
        focusedPeer({QStringLiteral("--terminal"), QStringLiteral("--confirm")}, QStringLiteral("xfce4-terminal"));
    const QString clip = ownSelection(QClipboard::Clipboard, QStringLiteral("user clipboard"));
    paste(QStringLiteral("make\nmake install"));
    ASSERT_EQ(peer->waitFor(QStringLiteral("asked:")), QStringLiteral("make\\nmake install"));
    // The user reads the warning for a moment before agreeing.
    QTest::qWait(1500);
    EXPECT_TRUE(CursorPaster::isRestorePending(UserDefaults::standard())) << "restored before the second read";
    peer->send(QStringLiteral("agree"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("pasted:")), QStringLiteral("make\\nmake install"));
    EXPECT_TRUE(waitForRestore());
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), clip);
}

// xfce4-terminal asks "Potentially Unsafe Paste" before it pastes more than one line.
// Whether the user agrees at once or only long after the restore would have been due,
// the text arrives exactly and the user's clipboard (text, HTML, image) is back after.
TEST_F(PasteX11, XfceTerminalAskingBeforeAMultiLinePasteGetsTheTextAndGivesTheClipboardBack) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xfce4-terminal")).isEmpty())
        << "xfce4-terminal is not installed (scripts/bootstrap installs it)";
    setRestoreDelay(0.25);
    const QString text = QStringLiteral("make\nmake install # déjà vu ✓");
    const QString typed = asTyped(text);
    X11Input input;
    ASSERT_TRUE(input.isValid());
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "answered late" : "answered at once");
        auto peer = focusedPeer();
        copyFromPeer(*peer, QStringLiteral("copy-rich"));
        RealTerminal terminal(QStringLiteral("xfce4-terminal"), {QStringLiteral("--disable-server")},
                              QStringLiteral("xfce4-terminal"), int(typed.toUtf8().size()), QStringLiteral("-x"));
        ASSERT_TRUE(terminal.ok()) << "the terminal window never appeared";
        terminal.focus();
        paste(text);
        const Window dialog = waitForWindowTitled(input.display(), QStringLiteral("Warning: Potentially Unsafe Paste"));
        ASSERT_NE(dialog, 0u) << "no dialog asked";
        // The user reads the warning, in the late case for longer than the paste waits
        // for a terminal that asks, and presses Return for its default button, "Paste".
        if (late) QTest::qWait(paste::kConfirmationGraceMs + 1000);
        XSetInputFocus(input.display(), dialog, RevertToParent, CurrentTime);
        XSync(input.display(), False);
        input.tap(input.keycodeForKeysym(XK_Return), 30);
        EXPECT_EQ(terminal.waitForReceived().value_or(QStringLiteral("nothing")).toStdString(), typed.toStdString());
        EXPECT_TRUE(waitForRestore());
        EXPECT_TRUE(peer->readsBackItsRichCopy());
    }
}

// urxvt asks "Pasting 1 control characters, continue? (y/n)" inside the terminal, with
// the text read already: the answer may come after the restore.
TEST_F(PasteX11, UrxvtAskingInTheTerminalGetsTheTextWhenTheUserAnswersLate) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("urxvt")).isEmpty())
        << "urxvt is not installed (scripts/bootstrap installs rxvt-unicode)";
    X11Input input;
    ASSERT_TRUE(input.isValid());
    const QString text = QStringLiteral("make\nmake install # déjà vu ✓");
    const QString typed = asTyped(text);
    RealTerminal terminal(QStringLiteral("urxvt"), {}, QStringLiteral("urxvt"), int(typed.toUtf8().size()));
    ASSERT_TRUE(terminal.ok()) << "the terminal window never appeared";
    const QString clip = ownSelection(QClipboard::Clipboard, QStringLiteral("user clipboard"));
    const QString primary = ownSelection(QClipboard::Selection, QStringLiteral("user selection"));
    terminal.focus();
    paste(text);
    ASSERT_TRUE(waitForRestore());
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), clip);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), primary);
    input.tap(input.keycodeForKeysym(XK_y), 30);
    EXPECT_EQ(terminal.waitForReceived(), typed);
}

TEST_F(PasteX11, CtrlVInWindowsAndCtrlShiftVInVteFamilyTerminals) {
    struct Case {
        QStringList args;
        QString resourceName;
        QString keys;
    } const cases[] = {
        {{}, {}, QStringLiteral("Ctrl+V")},
        {{QStringLiteral("--terminal")}, QStringLiteral("kitty"), QStringLiteral("Ctrl+Shift+V")},
    };
    for (const Case& c : cases) {
        auto peer = focusedPeer(c.args, c.resourceName);
        paste(QStringLiteral("héllo wörld"));
        EXPECT_EQ(peer->waitFor(QStringLiteral("key:")), c.keys);
        EXPECT_TRUE(peer->waitForText(QStringLiteral("héllo wörld"))) << c.keys.toStdString();
        EXPECT_TRUE(waitForRestore());
    }
}

// The focused window is read ahead with the clipboard; when another window has the
// focus by the time of the paste, its own chord is sent.
TEST_F(PasteX11, AWindowFocusedAfterThePreparationGetsItsOwnChord) {
    auto plain = focusedPeer();
    CursorPaster::preparePaste(UserDefaults::standard());
    auto terminal = focusedPeer({QStringLiteral("--terminal")}, QStringLiteral("kitty"));
    paste(QStringLiteral("focus moved"));
    EXPECT_EQ(terminal->waitFor(QStringLiteral("key:")), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_TRUE(terminal->waitForText(QStringLiteral("focus moved")));
    EXPECT_TRUE(waitForRestore());
}

TEST_F(PasteX11, TextHtmlAndImageComeBackAfterTheTargetReadTheText) {
    // The deadline is far beyond the wait: a restore within it followed the target's read.
    setRestoreDelay(600.0);
    auto peer = focusedPeer();
    copyFromPeer(*peer, QStringLiteral("copy-rich"));
    paste(QStringLiteral("dictated"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("text:dictated")));
    EXPECT_TRUE(waitForRestore(60000));
    // The peer hears of the restore in its own time, after its paste: until then it
    // would still see the pasted text's formats only.
    ASSERT_TRUE(peer->waitFor(QStringLiteral("clip-changed")));
    peer->send(QStringLiteral("dump"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QStringLiteral("user text"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-html:")), QStringLiteral("<b>user</b>"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-image:")), QStringLiteral("6x4"));
}

TEST_F(PasteX11, CopyByAnotherClientDuringTheDelayIsKept) {
    setRestoreDelay(1.0);
    auto peer = focusedPeer();
    copyFromPeer(*peer, QStringLiteral("copy before"));
    paste(QStringLiteral("dictated"));
    peer->send(QStringLiteral("copy copied meanwhile"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("copied")));
    EXPECT_TRUE(waitForRestore());
    peer->send(QStringLiteral("dump"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QStringLiteral("copied meanwhile"));
}

// The dictation reads the user's clipboard while the insertion delay runs: what was
// read comes back after the paste, unless another copy came after that read.
TEST_F(PasteX11, ClipboardReadAheadComesBackUnlessACopyCameAfterIt) {
    const struct {
        const char* name;
        bool copyAfterReading;
        const char* expected;
    } cases[] = {{"read ahead", false, "before"}, {"copied after the read", true, "after the read"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = focusedPeer();
        copyFromPeer(*peer, QStringLiteral("copy before"));
        CursorPaster::preparePaste(UserDefaults::standard());
        if (c.copyAfterReading) copyFromPeer(*peer, QStringLiteral("copy after the read"));
        paste(QStringLiteral("dictated"));
        ASSERT_TRUE(peer->waitForText(QStringLiteral("dictated")));
        ASSERT_TRUE(waitForRestore());
        peer->send(QStringLiteral("dump"));
        EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QString::fromLatin1(c.expected));
    }
}

TEST_F(PasteX11, TwoQuickPastesGiveBackTheFirstSavedClipboard) {
    auto peer = focusedPeer();
    copyFromPeer(*peer, QStringLiteral("copy original"));
    paste(QStringLiteral("one "));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("one ")));
    ASSERT_TRUE(CursorPaster::isRestorePending(UserDefaults::standard()));
    paste(QStringLiteral("two"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("one two")));
    EXPECT_TRUE(waitForRestore());
    peer->send(QStringLiteral("dump"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QStringLiteral("original"));
}

TEST_F(PasteX11, ModifiersTheUserHoldsAreReleasedAroundTheKeystroke) {
    X11Input input;
    ASSERT_TRUE(input.isValid());
    auto peer = focusedPeer();
    const unsigned shift = input.keycode("RTSH");
    input.key(shift, true);
    paste(QStringLiteral("held"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("key:")), QStringLiteral("Ctrl+V"));
    EXPECT_TRUE(peer->waitForText(QStringLiteral("held")));
    char keys[32];
    XQueryKeymap(input.display(), keys);
    EXPECT_TRUE(keys[shift / 8] & (1 << (shift % 8))) << "the held Shift is down again";
    input.key(shift, false);
}

// With a layout that has no Latin V in the active group (Russian before US), the chord
// goes out under the group that has one, and the user's group comes back afterwards.
TEST_F(PasteX11, ALayoutWithoutVPastesUnderTheLatinGroupAndGoesBack) {
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("keymap.xkb"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xkbcomp"),
                                {QStringLiteral("-xkb"), QString::fromLocal8Bit(qgetenv("DISPLAY")), saved}),
              0);
    struct RestoreKeymap {
        QString file;
        ~RestoreKeymap() {
            QProcess::execute(QStringLiteral("xkbcomp"), {file, QString::fromLocal8Bit(qgetenv("DISPLAY"))});
        }
    } restoreKeymap{saved};
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("ru,us")}), 0);
    X11Input input;
    ASSERT_TRUE(input.isValid());
    ASSERT_TRUE(xkb::lockGroup(input.display(), 0));
    auto peer = focusedPeer();
    paste(QStringLiteral("switched"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("key:")), QStringLiteral("Ctrl+V"));
    EXPECT_TRUE(peer->waitForText(QStringLiteral("switched")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return xkb::currentGroup(input.display()) == 0; }, 30000))
        << "the Russian group did not come back";
}

TEST_F(PasteX11, NoFocusedWindowTellsTheUserAndLeavesTheText) {
    X11Input input;
    XSetInputFocus(input.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(input.display(), False);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    paste(QStringLiteral("stays"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.titles.isEmpty(); }, 2000));
    EXPECT_TRUE(toasts.titles[0].contains(QStringLiteral("clipboard")));
    EXPECT_FALSE(CursorPaster::isRestorePending(UserDefaults::standard()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("stays"));
    spin(2500);  // past the restore delay: the old contents did not come back
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST(PasteChord, EachTerminalFamilyItsOwnChord) {
    struct Case {
        QStringList wmClass;
        PasteChord chord;
    } const cases[] = {
        {{"xterm", "XTerm"}, PasteChord::shiftInsert},
        {{"uxterm", "UXTerm"}, PasteChord::shiftInsert},
        {{"urxvt", "URxvt"}, PasteChord::shiftInsert},
        {{"st-256color", "st-256color"}, PasteChord::shiftInsert},
        {{"gnome-terminal-server", "Gnome-terminal"}, PasteChord::ctrlShiftV},
        {{"konsole", "konsole"}, PasteChord::ctrlShiftV},
        {{"kitty", "kitty"}, PasteChord::ctrlShiftV},
        {{"Alacritty", "Alacritty"}, PasteChord::ctrlShiftV},
        {{"foot", "foot"}, PasteChord::ctrlShiftV},
        {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm"}, PasteChord::ctrlShiftV},
        {{"lxterminal", "Lxterminal"}, PasteChord::ctrlShiftV},
        {{"gedit", "Gedit"}, PasteChord::ctrlV},
        {{}, PasteChord::ctrlV},
    };
    for (const Case& c : cases) EXPECT_EQ(pasteChordFor(c.wmClass), c.chord) << c.wmClass.join(u' ').toStdString();

    // Terminals that ask before pasting more than one line.
    const struct {
        QStringList wmClass;
        const char* text;
        bool confirms;
    } asking[] = {
        {{"xfce4-terminal", "Xfce4-terminal"}, "one\ntwo", true},
        {{"xfce4-terminal", "Xfce4-terminal"}, "one line", false},
        {{"tilix", "Tilix"}, "one\ntwo", true},
        {{"gnome-terminal-server", "Gnome-terminal"}, "one\ntwo", false},
    };
    for (const auto& c : asking)
        EXPECT_EQ(confirmsPaste(c.wmClass, QString::fromUtf8(c.text)), c.confirms)
            << c.wmClass.join(u' ').toStdString();
}
