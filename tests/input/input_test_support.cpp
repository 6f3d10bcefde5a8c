#include "input_test_support.h"

#include "platform/atspi/active_application.h"
#include "platform/portal/remote_desktop_keyboard.h"

#include <linux/input-event-codes.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XKB.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
// The X11 tests need a real X clipboard in this process: choose the xcb platform
// before main() creates the application, whenever a display is there.
const bool kUseXcb = [] {
    const char* display = std::getenv("DISPLAY");
    if (display && *display && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}();
}  // namespace

namespace quillsong::test {

X11Input::X11Input() {
    (void)kUseXcb;
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strstr(info[i].name, "XTEST")) continue;
        if (info[i].use == XISlaveKeyboard && !m_keyboard) m_keyboard = XOpenDevice(m_display, info[i].deviceid);
        if (info[i].use == XISlavePointer && !m_pointer) m_pointer = XOpenDevice(m_display, info[i].deviceid);
    }
    if (info) XIFreeDeviceInfo(info);
}

X11Input::~X11Input() {
    if (!m_display) return;
    if (m_keyboard) XCloseDevice(m_display, static_cast<XDevice*>(m_keyboard));
    if (m_pointer) XCloseDevice(m_display, static_cast<XDevice*>(m_pointer));
    XCloseDisplay(m_display);
}

unsigned int X11Input::keycode(const char* xkbName) const {
    unsigned int found = 0;
    XkbDescPtr desc = XkbGetMap(m_display, 0, XkbUseCoreKbd);
    if (desc && XkbGetNames(m_display, XkbKeyNamesMask, desc) == Success) {
        for (int kc = desc->min_key_code; kc <= desc->max_key_code && !found; ++kc)
            if (std::strncmp(desc->names->keys[kc].name, xkbName, XkbKeyNameLength) == 0) found = kc;
    }
    if (desc) XkbFreeKeyboard(desc, 0, True);
    return found;
}

unsigned int X11Input::keycodeForKeysym(unsigned long keysym) const { return XKeysymToKeycode(m_display, keysym); }

void X11Input::key(unsigned int keycode, bool down) {
    XTestFakeDeviceKeyEvent(m_display, static_cast<XDevice*>(m_keyboard), keycode, down, nullptr, 0, CurrentTime);
    XSync(m_display, False);
}

void X11Input::tap(unsigned int keycode, int holdMs) {
    // The server holds the release back by `holdMs`, so the events' own times are that
    // far apart however late this process gets to run.
    XTestFakeDeviceKeyEvent(m_display, static_cast<XDevice*>(m_keyboard), keycode, True, nullptr, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(m_display, static_cast<XDevice*>(m_keyboard), keycode, False, nullptr, 0,
                            static_cast<unsigned long>(holdMs));
    XSync(m_display, False);
}

void X11Input::button(int number, bool down) {
    XTestFakeDeviceButtonEvent(m_display, static_cast<XDevice*>(m_pointer), number, down, nullptr, 0, CurrentTime);
    XSync(m_display, False);
}

void X11Input::syntheticKey(unsigned int keycode, bool down) {
    XTestFakeKeyEvent(m_display, keycode, down, CurrentTime);
    XSync(m_display, False);
}

void X11Input::chord(const QList<unsigned int>& modifiers, unsigned int keycode) {
    for (unsigned int m : modifiers) key(m, true);
    key(keycode, true);
    key(keycode, false);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) key(*it, false);
}

void spin(int ms) { QTest::qWait(ms); }

TerminalProcess::TerminalProcess(const QString& program, const QMap<QString, QString>& environment) {
    m_out = m_dir.filePath(QStringLiteral("typed"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    const QString script = QStringLiteral("stty -icanon -echo; echo ready > \"$0.ready\"; exec cat > \"$0\"");
    // How each starts a command of its own: its words, then the command's.
    QStringList run{QStringLiteral("--")};
    if (program == QLatin1String("xterm")) run = {QStringLiteral("-u8"), QStringLiteral("-e")};
    if (program == QLatin1String("xfce4-terminal")) run = {QStringLiteral("--disable-server"), QStringLiteral("-x")};
    run << QStringLiteral("sh") << QStringLiteral("-c") << script << m_out;
    m_process.start(program, run);
}

TerminalProcess::~TerminalProcess() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool TerminalProcess::waitForFocus(const std::function<bool()>& focused) {
    return QTest::qWaitFor([&] { return QFile::exists(m_out + QStringLiteral(".ready")) && focused(); }, 30000);
}

QByteArray TerminalProcess::typed() const {
    QFile f(m_out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool TerminalProcess::waitForTyped(const QByteArray& text) {
    return QTest::qWaitFor([&] { return typed() == text; }, 30000);
}

::testing::AssertionResult focusedApplicationIs(const QString& name) {
    std::optional<AccessibleApplication> focused;
    const bool found = QTest::qWaitFor(
        [&] {
            focused = activeAccessibleApplication();
            return focused && focused->name == name;
        },
        30000);
    if (found) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focused application is "
                                         << (focused ? focused->name.toStdString() : "none");
}

::testing::AssertionResult startKeyboardSession(RemoteDesktopKeyboard& keys,
                                                const std::function<::testing::AssertionResult()>& consent) {
    QSignalSpy ready(&keys, &RemoteDesktopKeyboard::ready);
    QSignalSpy failed(&keys, &RemoteDesktopKeyboard::failed);
    keys.start();
    if (consent)
        if (::testing::AssertionResult answered = consent(); !answered) return answered;
    if (!QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 30000))
        return ::testing::AssertionFailure() << "the desktop never answered the keyboard session";
    if (!failed.isEmpty()) return ::testing::AssertionFailure() << failed[0][0].toString().toStdString();
    return ::testing::AssertionSuccess();
}

void FakeDictation::handleToggleMiniRecorder() {
    ++toggles;
    if (visible) {
        state = RecordingState::idle;
        setVisible(false);
    } else if (!refusesStart) {
        state = RecordingState::recording;
        setVisible(true);
    }
}

void FakeDictation::cancelRecording() {
    ++cancels;
    state = RecordingState::idle;
    setVisible(false);
}

void FakeDictation::setVisible(bool value) {
    if (visible == value) return;
    visible = value;
    Q_EMIT miniRecorderVisibilityChanged(value);
}

Peer::Peer(const QStringList& arguments, const QString& resourceName, const QMap<QString, QString>& environment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!resourceName.isEmpty()) env.insert(QStringLiteral("RESOURCE_NAME"), resourceName);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
    m_process.start(QStringLiteral(QUILLSONG_TEST_PEERS_DIR "/input_peer"), arguments);
    m_started = m_process.waitForStarted(5000);
}

Peer::~Peer() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void Peer::read() {
    m_buffer.append(m_process.readAllStandardOutput());
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_buffer.left(end)));
        m_buffer.remove(0, end + 1);
    }
}

std::optional<QString> Peer::waitFor(const QString& prefix, int timeoutMs) {
    std::optional<QString> found;
    (void)QTest::qWaitFor(
        [&] {
            while (m_consumed < m_lines.size()) {
                const QString line = m_lines[m_consumed++];
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool Peer::waitForText(const QString& text, int timeoutMs) {
    const QString wanted = QStringLiteral("text:") + text;
    return QTest::qWaitFor(
        [&] {
            const QStringList texts = m_lines.filter(QRegularExpression(QStringLiteral("^text:")));
            return !texts.isEmpty() && texts.last() == wanted;
        },
        timeoutMs);
}

::testing::AssertionResult Peer::readsBackItsRichCopy() {
    std::optional<QString> text;
    const bool restored = QTest::qWaitFor(
        [&] {
            send(QStringLiteral("dump"));
            text = waitFor(QStringLiteral("clip-text:"), 30000);
            return text == QStringLiteral("user text");
        },
        30000);
    if (!restored) return ::testing::AssertionFailure() << "clipboard text: " << (text ? text->toStdString() : "none");
    const std::optional<QString> html = waitFor(QStringLiteral("clip-html:"), 30000);
    const std::optional<QString> image = waitFor(QStringLiteral("clip-image:"), 30000);
    if (html != QStringLiteral("<b>user</b>") || image != QStringLiteral("6x4"))
        return ::testing::AssertionFailure() << "clipboard HTML " << html.value_or(QStringLiteral("none")).toStdString()
                                             << ", image " << image.value_or(QStringLiteral("none")).toStdString();
    return ::testing::AssertionSuccess();
}

bool Peer::takeAWaylandKey() {
    return waylandChord({}, KEY_LEFTSHIFT) && waitFor(QStringLiteral("seen:Shift"), 30000).has_value();
}

void Peer::send(const QString& command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }

}  // namespace quillsong::test
