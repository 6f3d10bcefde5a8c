#include "real_browser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillsong::test {

QString enterLoopbackOnlyNetwork() {
    static QString outcome = [] {
        if (unshare(CLONE_NEWNET) != 0)
            return QStringLiteral("unshare(CLONE_NEWNET) failed: %1 (the browser tests run as root)")
                .arg(QString::fromLocal8Bit(strerror(errno)));
        const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sock < 0) return QStringLiteral("no socket in the new network namespace");
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ioctl(sock, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        up = up && ioctl(sock, SIOCSIFFLAGS, &request) == 0;
        close(sock);
        if (!up) return QStringLiteral("the loopback device did not come up");
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return QStringLiteral("the network devices cannot be listed");
        QString other;
        for (ifaddrs* a = list; a; a = a->ifa_next)
            if (qstrcmp(a->ifa_name, "lo") != 0) other = QString::fromLocal8Bit(a->ifa_name);
        freeifaddrs(list);
        if (!other.isEmpty()) return QStringLiteral("the namespace has a device besides loopback: %1").arg(other);
        return QString();
    }();
    return outcome;
}

namespace {

// Start page, updates, telemetry, safe browsing, captive-portal and connectivity checks
// off; the accessibility service allowed.
const char kFirefoxPrefs[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("trailhead.firstrun.didSeeAboutWelcome", true);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("app.update.auto", false);
user_pref("app.update.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("browser.search.update", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
user_pref("media.gmp-manager.url", "");
user_pref("accessibility.force_disabled", 0);
)";

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::optional<unsigned long> cardinal(Display* display, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && count == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

}  // namespace

RealBrowser::RealBrowser(Kind kind) : m_kind(kind) {}

RealBrowser::~RealBrowser() {
    // Later tests on the display must not find a window that is gone as the active one.
    if (m_activated != None) {
        if (Display* display = XOpenDisplay(nullptr)) {
            const Atom active = atom(display, "_NET_ACTIVE_WINDOW");
            if (cardinal(display, DefaultRootWindow(display), active, XA_WINDOW) == m_activated)
                XDeleteProperty(display, DefaultRootWindow(display), active);
            XCloseDisplay(display);
        }
    }
    const qint64 pid = m_process.processId();
    if (pid <= 0) return;
    // The browser's helper processes share its process group.
    ::kill(-pid_t(pid), SIGTERM);
    ::kill(-pid_t(pid), SIGCONT);
    if (!m_process.waitForFinished(20000)) {
        ::kill(-pid_t(pid), SIGKILL);
        m_process.waitForFinished(5000);
    }
    ::kill(-pid_t(pid), SIGKILL);  // helpers that outlived the browser
}

QString RealBrowser::executable(Kind kind) {
    return QStandardPaths::findExecutable(kind == Kind::firefox ? QStringLiteral("firefox-esr")
                                                                : QStringLiteral("chromium"));
}

QString RealBrowser::desktopFileId(Kind kind) {
    return kind == Kind::firefox ? QStringLiteral("firefox-esr") : QStringLiteral("chromium");
}

bool RealBrowser::start(const QStringList& urls, bool rendererAccessibility, const QByteArray& waylandDisplay) {
    if (!m_profile.isValid()) return false;
    QStringList arguments;
    if (m_kind == Kind::firefox) {
        QFile prefs(m_profile.filePath(QStringLiteral("user.js")));
        if (!prefs.open(QIODevice::WriteOnly) || prefs.write(kFirefoxPrefs) < 0) return false;
        prefs.close();
        arguments << QStringLiteral("--no-remote") << QStringLiteral("--profile") << m_profile.path();
    } else {
        arguments << QStringLiteral("--user-data-dir=") + m_profile.path() << QStringLiteral("--no-first-run")
                  << QStringLiteral("--no-default-browser-check") << QStringLiteral("--disable-background-networking")
                  << QStringLiteral("--disable-component-update") << QStringLiteral("--disable-sync")
                  << QStringLiteral("--disable-breakpad") << QStringLiteral("--disable-domain-reliability")
                  << QStringLiteral("--safebrowsing-disable-auto-update") << QStringLiteral("--password-store=basic")
                  << QStringLiteral("--use-mock-keychain") << QStringLiteral("--no-sandbox");  // root has no sandbox
        if (rendererAccessibility) arguments << QStringLiteral("--force-renderer-accessibility");
        if (!waylandDisplay.isEmpty()) arguments << QStringLiteral("--ozone-platform=wayland");
    }
    arguments << urls;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!waylandDisplay.isEmpty()) {
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(waylandDisplay));
        env.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("1"));
        env.remove(QStringLiteral("DISPLAY"));
    }
    m_process.setProcessEnvironment(env);
    // Their complaints about the missing system bus, GPU and network fill pages.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.setChildProcessModifier([] { setsid(); });
    m_process.start(executable(m_kind), arguments);
    return m_process.waitForStarted(30000);
}

unsigned long RealBrowser::mainWindow() const {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return None;
    const Atom pidAtom = atom(display, "_NET_WM_PID");
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == None; ++i) {
            const auto pid = cardinal(display, children[i], pidAtom, XA_CARDINAL);
            if (!pid || qint64(*pid) != m_process.processId()) continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            XClassHint hint{nullptr, nullptr};
            if (!XGetClassHint(display, children[i], &hint)) continue;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            found = children[i];
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return found;
}

bool RealBrowser::activate() {
    const Window window = mainWindow();
    if (window == None) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XRaiseWindow(display, window);
    XChangeProperty(display, DefaultRootWindow(display), atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    m_activated = window;
    return true;
}

void RealBrowser::freeze() {
    if (m_process.processId() > 0) ::kill(-pid_t(m_process.processId()), SIGSTOP);
}

bool RealBrowser::nextTab() {
    if (!activate()) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode pageDown = XKeysymToKeycode(display, XK_Next);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, pageDown, True, CurrentTime);
    XTestFakeKeyEvent(display, pageDown, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace quillsong::test
