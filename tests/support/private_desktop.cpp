#include "support/private_desktop.h"
#include "support/waits.h"

#include <QFile>
#include <QSize>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace quillsong::test {
namespace {

QString g_error;
bool g_running = false;

struct Children {
    std::vector<pid_t> pids;
    // The window manager first, then its server.
    ~Children() {
        for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
    }
};
Children& children() {
    static Children c;
    return c;
}

bool listingTestsOnly() {
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& arg : cmdline.readAll().split('\0'))
        if (arg.startsWith("--gtest_list_tests")) return true;
    return false;
}

// Starts a program that dies with this process; `keepFd` stays open in the child.
// `quiet`: its standard error goes nowhere.
pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1, bool quiet = false) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) _exit(127);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) ::close(fd);
    if (quiet) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
}

bool fail(const QString& why) {
    g_error = why;
    return false;
}

// X servers choose display numbers in two ways: by the lock file /tmp/.X<n>-lock (a
// server started on a number, the Xwayland of sway or KWin, xvfb-run), or by trying to
// listen on one number after another (-displayfd, which takes no lock). A number is
// tried only when it has no lock and nobody listens on it; Xvfb started on it takes the
// lock itself, atomically, and gives up when another server got there first. The
// display is ours once the server at the other end of a connection to it is that Xvfb.
enum class Claim { ours, taken, missing };

// Whether a server listens on the display's socket (abstract or in /tmp/.X11-unix).
bool listening(int number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
        ::close(fd);
        if (connected) return true;
    }
    return false;
}

// The process at the other end of the display's connection.
pid_t serverOf(Display* display) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
    return peer.pid;
}

Claim claimDisplay(pid_t server, int number) {
    const std::string name = ":" + std::to_string(number);
    for (int i = 0; i < kEventWaitMs / 10; ++i) {  // an Xvfb on a loaded machine
        int status = 0;
        if (::waitpid(server, &status, WNOHANG) == server)
            return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? Claim::missing : Claim::taken;
        if (Display* display = XOpenDisplay(name.c_str())) {
            const pid_t peer = serverOf(display);
            XCloseDisplay(display);
            if (peer == server) return Claim::ours;
            if (peer != 0) return Claim::taken;  // another server listens there
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Claim::taken;
}

}  // namespace

std::optional<XServer> startXServer(int first, QString* error) {
    for (int number = first; number < first + 256; ++number) {
        if (::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0 || listening(number)) continue;
        const pid_t pid = spawn(
            {"Xvfb", ":" + std::to_string(number), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, -1,
            true);
        const Claim claim = claimDisplay(pid, number);
        if (claim == Claim::ours) return XServer{number, pid};
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (claim == Claim::missing) break;
    }
    if (error) *error = QStringLiteral("Xvfb did not start (apt-get install xvfb)");
    return std::nullopt;
}

void stopXServer(const XServer& server) {
    ::kill(pid_t(server.pid), SIGTERM);
    ::waitpid(pid_t(server.pid), nullptr, 0);
}

namespace {

bool startXvfb() {
    // Test processes started together begin at different numbers, above those desktops
    // and the compositors' Xwayland take.
    const std::optional<XServer> server = startXServer(64 + int(::getpid() % 512), &g_error);
    if (!server) return false;
    children().pids.push_back(pid_t(server->pid));
    setenv("DISPLAY", (":" + std::to_string(server->number)).c_str(), 1);
    return true;
}

bool hasProperty(Display* display, Window window, const char* name) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType,
                                       &type, &format, &count, &after, &data) == Success &&
                    count > 0;
    if (data) XFree(data);
    return ok;
}

// True once the window manager handles requests: it announced itself and answered a
// frame-extents request for a window of ours (openbox announces itself before it
// reads its first events).
bool windowManagerAnswers(Display* display, int polls = 50) {
    const Window root = DefaultRootWindow(display);
    if (!hasProperty(display, root, "_NET_SUPPORTING_WM_CHECK")) return false;
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe;
    event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    bool answered = false;
    for (int i = 0; i < polls && !answered; ++i) {
        answered = hasProperty(display, probe, "_NET_FRAME_EXTENTS");
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

bool startOpenbox() {
    children().pids.push_back(spawn({"openbox", "--sm-disable"}));
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail(QStringLiteral("cannot open the private display"));
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = windowManagerAnswers(display);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(display);
    return up || fail(QStringLiteral("openbox did not start (apt-get install openbox)"));
}

}  // namespace

bool PrivateDesktop::startForThisProcess() {
    static const bool started = [] {
        if (listingTestsOnly()) return false;
        if (!startXvfb() || !startOpenbox()) return false;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        g_running = true;
        return true;
    }();
    return started;
}

QString PrivateDesktop::lastError() { return g_error; }
bool PrivateDesktop::running() { return g_running; }

WindowManagerView::WindowManagerView() : m_display(XOpenDisplay(nullptr)) {}

bool WindowManagerView::settle() {
    if (!m_display) return false;
    XSync(m_display, False);
    return windowManagerAnswers(m_display, kEventWaitMs / 10);
}
WindowManagerView::~WindowManagerView() {
    if (m_display) XCloseDisplay(m_display);
}

unsigned long WindowManagerView::atom(const char* name) const { return XInternAtom(m_display, name, False); }

QByteArray WindowManagerView::property(unsigned long window, const char* name, unsigned long type, int* format) const {
    Atom actual;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QByteArray result;
    if (XGetWindowProperty(m_display, window, atom(name), 0, 4096, False, type, &actual, &actualFormat, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands 32-bit items as longs.
        const int itemSize = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
        result = QByteArray(reinterpret_cast<const char*>(data), int(count) * itemSize);
    }
    if (data) XFree(data);
    if (format) *format = actualFormat;
    return result;
}

QRect WindowManagerView::screen() const {
    const Screen* s = DefaultScreenOfDisplay(m_display);
    return QRect(0, 0, s->width, s->height);
}

QRect WindowManagerView::clientGeometry(unsigned long window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return {};
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

QRect WindowManagerView::frameGeometry(unsigned long window) const {
    if (!isManaged(window)) return {};
    const QByteArray extents = property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    const QRect client = clientGeometry(window);
    if (extents.size() < int(4 * sizeof(long))) return client;
    const long* e = reinterpret_cast<const long*>(extents.constData());
    return client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
}

unsigned long WindowManagerView::activeWindow() const {
    const QByteArray value = property(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return value.size() >= int(sizeof(long)) ? *reinterpret_cast<const unsigned long*>(value.constData()) : 0;
}

QStringList WindowManagerView::allowedActions(unsigned long window) const {
    const QByteArray value = property(window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
    QStringList names;
    for (int i = 0; i + int(sizeof(long)) <= value.size(); i += int(sizeof(long))) {
        char* name = XGetAtomName(m_display, *reinterpret_cast<const Atom*>(value.constData() + i));
        if (name) names.append(QString::fromLatin1(name));
        if (name) XFree(name);
    }
    return names;
}

QString WindowManagerView::title(unsigned long window) const {
    return QString::fromUtf8(property(window, "_NET_WM_NAME", atom("UTF8_STRING")));
}

bool WindowManagerView::isManaged(unsigned long window) const {
    const QByteArray list = property(DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW);
    for (int i = 0; i + int(sizeof(long)) <= list.size(); i += int(sizeof(long)))
        if (*reinterpret_cast<const unsigned long*>(list.constData() + i) == window) return true;
    return false;
}

QStringList WindowManagerView::offeredFunctions(unsigned long window) const {
    const Atom hintsAtom = atom("_MOTIF_WM_HINTS");
    const QByteArray value = property(window, "_MOTIF_WM_HINTS", hintsAtom);
    const long* hints = reinterpret_cast<const long*>(value.constData());
    const bool all = value.size() < int(2 * sizeof(long)) || !(hints[0] & 1) || (hints[1] & 1);
    QStringList names;
    const std::pair<long, const char*> bits[] = {
        {2, "resize"}, {4, "move"}, {8, "minimize"}, {16, "maximize"}, {32, "close"}};
    for (const auto& [bit, name] : bits)
        if (all || (hints[1] & bit)) names.append(QLatin1String(name));
    return names;
}

std::optional<QSize> WindowManagerView::minimumSize(unsigned long window) const {
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(m_display, window, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
    return QSize(hints.min_width, hints.min_height);
}

void WindowManagerView::moveResize(unsigned long window, const QRect& geometry, bool move, bool resize) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_MOVERESIZE_WINDOW");
    event.xclient.format = 32;
    // Static gravity (client coordinates), source: a pager acting for the user.
    long flags = 10 | (2L << 12);
    if (move) flags |= (1L << 8) | (1L << 9);
    if (resize) flags |= (1L << 10) | (1L << 11);
    event.xclient.data.l[0] = flags;
    event.xclient.data.l[1] = geometry.x();
    event.xclient.data.l[2] = geometry.y();
    event.xclient.data.l[3] = geometry.width();
    event.xclient.data.l[4] = geometry.height();
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(m_display);
}

void WindowManagerView::requestClose(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XFlush(m_display);
}

QList<TopLevelWindow> viewableWindowsBottomFirst(const QString& displayName) {
    QList<TopLevelWindow> windows;
    Display* display = XOpenDisplay(displayName.toLatin1().constData());
    if (!display) return windows;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                XFetchName(display, children[i], &name) && name)
                windows.append({children[i], QString::fromUtf8(name)});
            if (name) XFree(name);
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return windows;
}

bool typeControlChord(const QString& displayName, unsigned long window, char letter) {
    Display* display = XOpenDisplay(displayName.toLatin1().constData());
    if (!display) return false;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    const char name[2] = {letter, 0};
    const KeyCode control = XKeysymToKeycode(display, XStringToKeysym("Control_L"));
    const KeyCode key = XKeysymToKeycode(display, XStringToKeysym(name));
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return control && key;
}

}  // namespace quillsong::test
