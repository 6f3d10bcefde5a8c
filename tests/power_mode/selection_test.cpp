// Mode selection at recording start against real X clients on the rig's Xvfb, whose
// desktop files name them, and a browser-like window read over AT-SPI.
#include "selection_services.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "support/accessible_peer.h"
#include "support/async.h"
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// WM_CLASS instance `resourceName`, the address field holding `url`.
// `addressName`: the address field's accessible name (none: the Chromium family's).
class BrowserPeer : public AccessiblePeer {
public:
    BrowserPeer(const QString& resourceName, const QString& url, const QString& addressName = {})
        : AccessiblePeer(QStringLiteral(QUILLSONG_TEST_PEERS_DIR "/browser_peer"), {url},
                         environment(resourceName, addressName)) {}

private:
    static QProcessEnvironment environment(const QString& resourceName, const QString& addressName) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("RESOURCE_NAME"), resourceName);
        if (!addressName.isEmpty()) env.insert(QStringLiteral("ADDRESS_NAME"), addressName);
        return env;
    }
};

void writeDesktopFile(const QString& id, const QString& name, const QString& wmClass) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nStartupWMClass=%2\n"
                              "[Desktop Action New]\nName=Not this one\n")
                   .arg(name, wmClass)
                   .toUtf8());
}

// Polls until `ready` holds (the peers register with AT-SPI shortly after they show).
template <class F>
bool eventually(F ready, int timeoutMs = kEventWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (ready()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return ready();
}

// A top-level window of the given WM_CLASS instance (no window manager reparents them).
Window windowOfInstance(Display* display, const char* instance) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XClassHint hint{nullptr, nullptr};
        if (!XGetClassHint(display, children[i], &hint)) continue;
        if (hint.res_name && qstrcmp(hint.res_name, instance) == 0) found = children[i];
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
}

PowerModeConfig modeWithApp(const char* name, const char* desktopId) {
    PowerModeConfig m;
    m.id = QUuid::createUuid();
    m.name = QString::fromUtf8(name);
    m.appConfigs = QList<AppConfig>{{QUuid::createUuid(), QString::fromUtf8(desktopId), QString::fromUtf8(name)}};
    m.isAIEnhancementEnabled = true;
    return m;
}

struct Selection : ::testing::Test, SelectionServices {
    PowerModeConfig writing = modeWithApp("Writing", "org.example.Writer");
    PowerModeConfig chromeApp = modeWithApp("Chrome", "google-chrome");
    PowerModeConfig docsSite;

    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::X11 | Rig::AtSpi));
        lockDisplay();
        session.configure(nullptr, &enhancement);
        writeDesktopFile(QStringLiteral("org.example.Writer"), QStringLiteral("Writer"),
                         QStringLiteral("quillsong-writer"));
        writeDesktopFile(QStringLiteral("google-chrome"), QStringLiteral("Google Chrome"),
                         QStringLiteral("quillsong-chrome"));
        docsSite.id = QUuid::createUuid();
        docsSite.name = QStringLiteral("Docs");
        docsSite.urlConfigs = QList<URLConfig>{{QUuid::createUuid(), QStringLiteral("docs.example.org")}};
        docsSite.selectedLanguage = QStringLiteral("de");
        store.addConfiguration(chromeApp);  // before the website mode: the website still wins
        store.addConfiguration(docsSite);
        store.addConfiguration(writing);
    }
    QString select(std::optional<QUuid> id = std::nullopt) {
        await(service.applyConfigurationForCurrentApp(id));
        return store.activeConfiguration() ? store.activeConfiguration()->name : QString();
    }
};

}  // namespace

TEST_F(Selection, FrontmostApplicationThenExplicitMode) {
    BrowserPeer writer(QStringLiteral("quillsong-writer"), QStringLiteral("not an address"));
    ASSERT_TRUE(writer.waitFor("ready"));
    const auto front = frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("org.example.Writer"));
    EXPECT_EQ(front->localizedName, QStringLiteral("Writer"));
    EXPECT_EQ(front->processId, writer.pid());

    EXPECT_EQ(select(), QStringLiteral("Writing"));
    EXPECT_TRUE(enhancement.enabled);
    ASSERT_TRUE(service.currentApplication());
    EXPECT_EQ(service.currentApplication()->bundleIdentifier, QStringLiteral("org.example.Writer"));
    EXPECT_EQ(service.activeConfiguration()->id, writing.id);

    // A mode's own shortcut: that mode, whatever is in front; the application is not read.
    EXPECT_EQ(select(docsSite.id), QStringLiteral("Docs"));
    EXPECT_FALSE(enhancement.enabled);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("de"));
    // An id that names no mode any more: plain detection.
    EXPECT_EQ(select(QUuid::createUuid()), QStringLiteral("Writing"));

    // The window manager's _NET_ACTIVE_WINDOW wins over the keyboard focus.
    BrowserPeer other(QStringLiteral("quillsong-unlisted"), QString());
    ASSERT_TRUE(other.waitFor("ready"));
    EXPECT_EQ(select(), QStringLiteral("Default"));  // unlisted application: the default mode
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    const Window writerWindow = windowOfInstance(display, "quillsong-writer");
    ASSERT_NE(writerWindow, Window(None));
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&writerWindow), 1);
    XSync(display, False);
    EXPECT_EQ(select(), QStringLiteral("Writing"));
    XDeleteProperty(display, DefaultRootWindow(display), active);
    XCloseDisplay(display);

    // No default mode and nothing matching: the active mode stays as it was.
    store.setAsDefault(QUuid::createUuid());
    EXPECT_EQ(select(), QStringLiteral("Writing"));
}

TEST_F(Selection, BrowserAddressSelectsTheWebsiteMode) {
    BrowserPeer chrome(QStringLiteral("quillsong-chrome"), QStringLiteral("  https://www.Docs.Example.org/guide\n"));
    ASSERT_TRUE(chrome.waitFor("ready"));
    const auto front = frontmostApplication();
    ASSERT_TRUE(front);
    ASSERT_EQ(front->bundleIdentifier, QStringLiteral("google-chrome"));

    // The address entry (by its name, not the first line edit) is read, trimmed.
    std::variant<QString, BrowserURLError> url;
    EXPECT_TRUE(eventually([&] {
        url = browserURLs.getCurrentURL(BrowserType::chrome, front->processId);
        return std::holds_alternative<QString>(url);
    }));
    EXPECT_EQ(std::get<QString>(url), QStringLiteral("https://www.Docs.Example.org/guide"));
    EXPECT_EQ(select(), QStringLiteral("Docs"));  // the website wins over the app trigger

    ASSERT_TRUE(chrome.command("url https://example.com/error-pages"));
    EXPECT_TRUE(eventually([&] { return select() == QStringLiteral("Chrome"); }));  // no website matches
    ASSERT_TRUE(chrome.command("url    "));
    EXPECT_EQ(std::get<BrowserURLError>(browserURLs.getCurrentURL(BrowserType::chrome, front->processId)),
              BrowserURLError::executionFailed);
    EXPECT_EQ(select(), QStringLiteral("Chrome"));  // unreadable address: the application rule

    // A process that is not on the accessibility bus.
    EXPECT_EQ(std::get<BrowserURLError>(browserURLs.getCurrentURL(BrowserType::chrome, 999999)),
              BrowserURLError::browserNotRunning);
}

// Firefox builds Debian does not ship, by their desktop-file ids, with an address
// entry named as Firefox names it; a website mode applies in each of them.
TEST_F(Selection, FirefoxFamilyAddressSelectsTheWebsiteMode) {
    const struct {
        const char* desktopId;
        const char* resource;
    } browsers[] = {{"org.mozilla.firefox", "quillsong-firefox"},
                    {"librewolf", "quillsong-librewolf"},
                    {"app.zen_browser.zen", "quillsong-zen"}};
    for (const auto& b : browsers) {
        SCOPED_TRACE(b.desktopId);
        store.setActiveConfiguration(writing);
        writeDesktopFile(QString::fromUtf8(b.desktopId), QStringLiteral("Browser"), QString::fromUtf8(b.resource));
        BrowserPeer browser(QString::fromUtf8(b.resource), QStringLiteral("docs.example.org/guide"),
                            QStringLiteral("Search with Google or enter address"));
        ASSERT_TRUE(browser.waitFor("ready"));
        const auto front = frontmostApplication();
        ASSERT_TRUE(front);
        ASSERT_EQ(front->bundleIdentifier, QString::fromUtf8(b.desktopId));
        EXPECT_TRUE(eventually([&] { return select() == QStringLiteral("Docs"); }));
    }
}

// The names a browser's windows go by: desktop-file ids of packages and Flatpaks, and
// WM_CLASS names in their own capitalisation.
TEST(BrowserTable, ApplicationIdsNameTheirBrowser) {
    const struct {
        const char* id;
        std::optional<BrowserType> browser;
    } cases[] = {
        {"firefox-esr", BrowserType::firefox},
        {"firefox", BrowserType::firefox},
        {"org.mozilla.firefox", BrowserType::firefox},
        {"librewolf", BrowserType::librewolf},
        {"io.gitlab.librewolf-community", BrowserType::librewolf},
        {"app.zen_browser.zen", BrowserType::zen},
        {"chromium", BrowserType::chromium},
        {"Chromium-browser", BrowserType::chromium},
        {"org.chromium.Chromium", BrowserType::chromium},
        {"google-chrome", BrowserType::chrome},
        {"Google-chrome", BrowserType::chrome},
        {"com.google.Chrome", BrowserType::chrome},
        {"brave-browser", BrowserType::brave},
        {"com.brave.Browser", BrowserType::brave},
        {"vivaldi-stable", BrowserType::vivaldi},
        {"com.vivaldi.Vivaldi", BrowserType::vivaldi},
        {"microsoft-edge", BrowserType::edge},
        {"com.microsoft.Edge", BrowserType::edge},
        {"opera", BrowserType::opera},
        {"com.opera.Opera", BrowserType::opera},
        {"org.example.Writer", std::nullopt},
        {"chrom", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detectedBrowser(QString::fromUtf8(c.id)), c.browser) << c.id;
}
