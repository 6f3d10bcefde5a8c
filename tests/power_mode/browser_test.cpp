// Website modes in the real Debian browsers: Firefox ESR and Chromium on the rig's X
// display (and as Wayland clients of the sway rig), their accessibility trees on the
// rig's AT-SPI bus, in a network namespace with only loopback, on pages served from
// 127.0.0.1.
#include "selection_services.h"
#include "platform/atspi/accessibility_status.h"
#include "platform/atspi/browser_address_reader.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "real_browser.h"
#include "support/async.h"
#include "support/loopback_http.h"
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <iostream>
#include <memory>

using namespace quillsong;
using namespace quillsong::test;

namespace {

using Kind = RealBrowser::Kind;

// A browser starting on a loaded machine takes its time; the waits end on the event.
constexpr int kBrowserWaitMs = 180000;

template <class F>
bool waitUntil(F ready, int timeoutMs = kBrowserWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (ready()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
    return ready();
}

// One site: a server on 127.0.0.1 whose pages carry their path as title.
struct Site {
    LoopbackHttpServer server;
    Site() {
        server.handle("GET", "/.*", [](const HttpRequestRecord& request, httplib::Response& response) {
            const std::string path = request.path.toStdString();
            response.set_content("<!doctype html><html><head><title>" + path + "</title></head><body><h1>" + path +
                                     "</h1><p><input aria-label=\"Search this site\"></p></body></html>",
                                 "text/html");
        });
    }
};

PowerModeConfig mode(const char* name) {
    PowerModeConfig m;
    m.id = QUuid::createUuid();
    m.name = QString::fromUtf8(name);
    return m;
}

QString kindName(Kind kind) { return RealBrowser::desktopFileId(kind); }

class BrowserFixture : public ::testing::Test, public SelectionServices {
protected:
    virtual Kind kind() const = 0;

    std::unique_ptr<Site> notes, mail;

    void SetUp() override {
        if (RealBrowser::executable(kind()).isEmpty())
            GTEST_SKIP() << kindName(kind()).toStdString() << " is not installed (scripts/bootstrap installs it)";
        ASSERT_TRUE(requireRig(Rig::X11 | Rig::AtSpi));
        lockDisplay();
        const QString network = enterLoopbackOnlyNetwork();
        ASSERT_TRUE(network.isEmpty()) << network.toStdString();
        // The desktop's accessibility switch, as the Permissions page turns it on.
        ASSERT_TRUE(AccessibilityStatus::requestEnabled());
        notes = std::make_unique<Site>();
        mail = std::make_unique<Site>();
        session.configure(nullptr, &enhancement);
    }

    // The address the browser's active window shows, once it shows one containing `part`.
    bool showsAddress(qint64 pid, BrowserType type, const QString& part) {
        return waitUntil([&] {
            const auto url = browserURLs.getCurrentURL(type, pid);
            const auto* text = std::get_if<QString>(&url);
            return text && text->contains(part);
        });
    }

    // A recording start in front of the browser: the mode chosen, and how long it took.
    QString dictate(const char* where) {
        QElapsedTimer timer;
        timer.start();
        await(service.applyConfigurationForCurrentApp(std::nullopt));
        std::cout << "[ " << kindName(kind()).toStdString() << " ] " << where << ": recording start to mode chosen "
                  << timer.elapsed() << " ms\n";
        return store.activeConfiguration() ? store.activeConfiguration()->name : QString();
    }
};

class RealBrowserModes : public BrowserFixture, public ::testing::WithParamInterface<Kind> {
protected:
    Kind kind() const override { return GetParam(); }
};

class ChromiumWithoutItsAccessibility : public BrowserFixture {
protected:
    Kind kind() const override { return Kind::chromium; }
};

class OnSway : public BrowserFixture, public ::testing::WithParamInterface<Kind> {
protected:
    Kind kind() const override { return GetParam(); }
};

}  // namespace

// Three tabs: two sites bound to two modes and a page bound to none. A dictation in
// each tab applies that tab's mode, the unbound page the browser's own mode; the
// website wins over the browser's application trigger, listed first. A browser that
// stops answering gets its own mode.
TEST_P(RealBrowserModes, EachTabAppliesItsWebsiteMode) {
    const Kind kind = GetParam();
    PowerModeConfig app = mode("Browser");
    app.appConfigs =
        QList<AppConfig>{{QUuid::createUuid(), RealBrowser::desktopFileId(kind), QStringLiteral("Browser")}};
    PowerModeConfig notesMode = mode("Notes");
    // Matched on host and path, scheme, "www." and case folded.
    notesMode.urlConfigs = QList<URLConfig>{
        {QUuid::createUuid(), QStringLiteral("HTTP://WWW.127.0.0.1:%1/Notes/").arg(notes->server.port())}};
    notesMode.selectedLanguage = QStringLiteral("de");
    PowerModeConfig mailMode = mode("Mail");
    mailMode.urlConfigs =
        QList<URLConfig>{{QUuid::createUuid(), QStringLiteral("127.0.0.1:%1/mail").arg(mail->server.port())}};
    mailMode.isAIEnhancementEnabled = true;
    store.addConfiguration(app);
    store.addConfiguration(notesMode);
    store.addConfiguration(mailMode);

    const struct {
        QString path;  // the tab's address, as the browser shows it
        const char* mode;
    } tabs[] = {
        {QStringLiteral("127.0.0.1:%1/notes/today.html").arg(notes->server.port()), "Notes"},
        {QStringLiteral("127.0.0.1:%1/mail/inbox.html").arg(mail->server.port()), "Mail"},
        {QStringLiteral("127.0.0.1:%1/weather.html").arg(notes->server.port()), "Browser"},
    };
    QStringList urls;
    for (const auto& tab : tabs) urls << QStringLiteral("http://") + tab.path;

    RealBrowser browser(kind);
    ASSERT_TRUE(browser.start(urls));
    const BrowserType type = kind == Kind::firefox ? BrowserType::firefox : BrowserType::chromium;
    ASSERT_TRUE(waitUntil([&] { return browser.activate(); })) << "no browser window";
    const auto front = frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, RealBrowser::desktopFileId(kind));
    EXPECT_EQ(detectedBrowser(front->bundleIdentifier), type);

    // Whichever tab the browser opens on, the next tab follows in order.
    QString shown;
    ASSERT_TRUE(waitUntil([&] {
        const auto url = browserURLs.getCurrentURL(type, browser.pid());
        shown = std::holds_alternative<QString>(url) ? std::get<QString>(url) : QString();
        return !shown.isEmpty() && !shown.startsWith(QStringLiteral("about:"));
    })) << "the browser's address never showed on the accessibility bus";
    int first = -1;
    for (int i = 0; i < 3; ++i)
        if (shown.contains(tabs[i].path)) first = i;
    ASSERT_GE(first, 0) << "unexpected address " << shown.toStdString();

    for (int step = 0; step < 3; ++step) {
        const auto& tab = tabs[(first + step) % 3];
        SCOPED_TRACE(tab.path.toStdString());
        if (step > 0) {
            ASSERT_TRUE(browser.nextTab());
        }
        ASSERT_TRUE(showsAddress(browser.pid(), type, tab.path));
        EXPECT_EQ(dictate(tab.mode), QString::fromUtf8(tab.mode));
        if (qstrcmp(tab.mode, "Notes") == 0) {
            EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("de"));
        }
        if (qstrcmp(tab.mode, "Mail") == 0) {
            EXPECT_TRUE(enhancement.enabled);
        }
    }

    // A browser that answers nothing (hung, stopped): its own mode, without waiting on it.
    browser.freeze();
    EXPECT_EQ(dictate("browser not answering"), QStringLiteral("Browser"));
}

// Chromium started as a user does who has not turned its accessibility on: it shows
// its window on the bus but not its address bar, and the browser's mode applies.
TEST_F(ChromiumWithoutItsAccessibility, UnreadableAddressFallsBackToTheBrowserMode) {
    PowerModeConfig app = mode("Browser");
    app.appConfigs =
        QList<AppConfig>{{QUuid::createUuid(), RealBrowser::desktopFileId(kind()), QStringLiteral("Browser")}};
    PowerModeConfig notesMode = mode("Notes");
    notesMode.urlConfigs =
        QList<URLConfig>{{QUuid::createUuid(), QStringLiteral("127.0.0.1:%1").arg(notes->server.port())}};
    store.addConfiguration(notesMode);
    store.addConfiguration(app);

    RealBrowser browser(kind());
    ASSERT_TRUE(browser.start({notes->server.url(QStringLiteral("/notes/today.html")).toString()}, false));
    ASSERT_TRUE(waitUntil([&] { return browser.activate(); })) << "no browser window";
    const auto front = frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(detectedBrowser(front->bundleIdentifier), BrowserType::chromium);
    ASSERT_TRUE(waitUntil([&] {
        return BrowserAddressReader::readAddress(browser.pid()).status == BrowserAddressReader::Status::noAddressEntry;
    })) << "the browser's window never showed on the accessibility bus";
    EXPECT_EQ(dictate("address not shown"), QStringLiteral("Browser"));
}

INSTANTIATE_TEST_SUITE_P(Debian, RealBrowserModes, ::testing::Values(Kind::firefox, Kind::chromium),
                         [](const auto& info) {
                             return info.param == Kind::firefox ? std::string("FirefoxESR") : std::string("Chromium");
                         });

// The browser as a Wayland client of sway: the focused window and its process come
// from sway's IPC, the address from the same accessibility bus.
TEST_P(OnSway, WebsiteModeApplies) {
    ASSERT_TRUE(requireRig(Rig::Wayland));
    ActiveWindowService sway{store, session, browserURLs, swayFrontmostApplication};
    PowerModeConfig notesMode = mode("Notes");
    notesMode.urlConfigs =
        QList<URLConfig>{{QUuid::createUuid(), QStringLiteral("127.0.0.1:%1/notes").arg(notes->server.port())}};
    store.addConfiguration(notesMode);

    RealBrowser browser(kind());
    ASSERT_TRUE(
        browser.start({notes->server.url(QStringLiteral("/notes/today.html")).toString()}, true, waylandDisplay()));
    std::optional<RunningApplication> front;
    ASSERT_TRUE(waitUntil([&] {
        front = swayFrontmostApplication();
        return front && front->processId == browser.pid();
    })) << "sway never focused the browser";
    EXPECT_EQ(front->bundleIdentifier, RealBrowser::desktopFileId(kind()));
    const BrowserType type = kind() == Kind::firefox ? BrowserType::firefox : BrowserType::chromium;
    ASSERT_TRUE(showsAddress(browser.pid(), type, QStringLiteral("/notes/today.html")));
    QElapsedTimer timer;
    timer.start();
    await(sway.applyConfigurationForCurrentApp(std::nullopt));
    std::cout << "[ " << kindName(kind()).toStdString() << " on sway ] recording start to mode chosen "
              << timer.elapsed() << " ms\n";
    ASSERT_TRUE(store.activeConfiguration());
    EXPECT_EQ(store.activeConfiguration()->name, QStringLiteral("Notes"));
}

INSTANTIATE_TEST_SUITE_P(Debian, OnSway, ::testing::Values(Kind::firefox, Kind::chromium), [](const auto& info) {
    return info.param == Kind::firefox ? std::string("FirefoxESR") : std::string("Chromium");
});
