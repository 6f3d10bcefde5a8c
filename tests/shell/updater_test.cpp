// The update check against a real HTTP feed on 127.0.0.1.
#include "ui/shell/tray_menu.h"
#include "shell/updater_view_model.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include "support/app_fixture.h"
#include "support/async.h"
#include "support/loopback_http.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillsong;
using namespace quillsong::test;
using namespace Qt::StringLiterals;
using Kind = updater::UpdateCheckResult::Kind;

namespace {

std::string feedWith(const char* version, const std::string& enclosureUrl) {
    return std::string(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>Quillsong</title><link>https://example.com/download</link>
<sparkle:version>)") +
           version + R"(</sparkle:version>
<enclosure url=")" +
           enclosureUrl + R"(" sparkle:os="linux"/></item>
</channel></rss>)";
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"settings.json"_s));
    }

    std::unique_ptr<UpdaterViewModel> makeUpdater(QUrl feed) {
        UpdaterViewModel::Environment env;
        env.defaults = defaults.get();
        env.defaultFeedUrl = std::move(feed);
        env.currentVersion = u"1.4.0"_s;
        env.present = [this](const UpdateNotice& notice, std::function<void()> open) {
            notices.append(notice);
            openPage = std::move(open);
        };
        env.openUrl = [this](const QUrl& url) { opened.append(url); };
        return std::make_unique<UpdaterViewModel>(std::move(env));
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    LoopbackHttpServer server;
    QList<UpdateNotice> notices;
    std::function<void()> openPage;
    QList<QUrl> opened;
};

}  // namespace

TEST_F(UpdaterTest, FeedOutcomesAsTheUserSeesThem) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        Kind kind;
        QString title;
    };
    const std::string enclosure = server.url(u"/quillsong-9.tar.gz"_s).toString().toStdString();
    std::string oversized = feedWith("1.10.0", enclosure);
    oversized.insert(oversized.find("<channel>") + 9, std::string(3 << 20, ' '));
    const QList<Case> cases = {
        {"newer", 200, feedWith("1.10.0", enclosure), Kind::updateAvailable,
         u"A new version of Quillsong is available!"_s},
        {"same", 200, feedWith("1.4", enclosure), Kind::upToDate, u"You’re up to date!"_s},
        {"older", 200, feedWith("1.3.9", enclosure), Kind::upToDate, u"You’re up to date!"_s},
        {"malformed", 200, "<rss><channel><item><sparkle:version>", Kind::failed, u"Update Error!"_s},
        // A feed that would offer a release if its size were not looked at.
        {"oversized", 200, oversized, Kind::failed, u"Update Error!"_s},
        {"HTTP error", 503, "<rss version=\"2.0\"><channel/></rss>", Kind::failed, u"Update Error!"_s},
    };
    auto updater = makeUpdater(server.url(u"/appcast.xml"_s));
    ASSERT_TRUE(updater->canCheckForUpdates());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        server.handle(u"GET"_s, u"/appcast.xml"_s, [c](const HttpRequestRecord&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/rss+xml");
        });
        QSignalSpy can(updater.get(), &UpdaterViewModel::canCheckForUpdatesChanged);
        const updater::UpdateCheckResult result = await(updater->runCheck(true));
        EXPECT_EQ(result.kind, c.kind) << result.error.toStdString();
        // Not checkable while the check ran, checkable again after it.
        ASSERT_EQ(can.size(), 2);
        EXPECT_FALSE(can[0][0].toBool());
        EXPECT_TRUE(can[1][0].toBool());
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].title, c.title);
        if (c.status == 503) {
            EXPECT_TRUE(notices[0].text.endsWith(u"HTTP 503"_s)) << notices[0].text.toStdString();
        }
        if (c.kind == Kind::updateAvailable) {
            EXPECT_EQ(notices[0].text,
                      u"Quillsong 1.10.0 is now available—you have 1.4.0. Would you like to open the download page?"_s);
            EXPECT_TRUE(opened.isEmpty()) << "nothing opens before the user asks";
            openPage();
            EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/download"_s)});
        }
    }
    // Only the feed was fetched: the release archive it names was never downloaded,
    // and nothing landed on disk.
    for (const HttpRequestRecord& request : server.requests()) EXPECT_EQ(request.path, u"/appcast.xml"_s);
    EXPECT_EQ(server.requestCount(), size_t(cases.size()));
    EXPECT_TRUE(QDir(AppPaths::downloadsDir()).isEmpty());
}

TEST_F(UpdaterTest, BackgroundChecksSpeakOnlyOfNewReleases) {
    std::string body = feedWith("1.4.0", "https://example.com/q.tar.gz");
    server.handle(u"GET"_s, u"/feed"_s, [&body](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(body, "application/xml");
    });
    auto updater = makeUpdater(QUrl());
    EXPECT_FALSE(updater->canCheckForUpdates()) << "no feed: nothing to check";
    updater->checkForUpdatesInBackground();
    EXPECT_EQ(server.requestCount(), 0u);

    defaults->set(settings::updaterFeedURL, server.url(u"/feed"_s).toString());
    updater = makeUpdater(QUrl());
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(updater->automaticallyChecksForUpdates()) << "on by default";
    EXPECT_EQ(await(updater->runCheck(false)).kind, Kind::upToDate);
    EXPECT_TRUE(notices.isEmpty());
    body = feedWith("1.5", "https://example.com/q.tar.gz");
    EXPECT_EQ(await(updater->runCheck(false)).kind, Kind::updateAvailable);
    ASSERT_EQ(notices.size(), 1);

    defaults->set(settings::autoUpdateCheck, false);
    EXPECT_FALSE(makeUpdater(QUrl())->automaticallyChecksForUpdates());
}

TEST_F(UpdaterTest, CheckAtStartFollowsTheSwitchAndTheUsersCheckStays) {
    server.handle(u"GET"_s, u"/feed"_s, [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(feedWith("1.4.0", "https://example.com/q.tar.gz"), "application/xml");
    });
    defaults->set(settings::updaterFeedURL, server.url(u"/feed"_s).toString());
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        defaults->set(settings::autoUpdateCheck, on);
        auto updater = makeUpdater(QUrl());
        const size_t before = server.requestCount();
        QSignalSpy can(updater.get(), &UpdaterViewModel::canCheckForUpdatesChanged);
        updater->checkAtStart();
        // A check that starts makes the updater busy at once.
        EXPECT_EQ(updater->canCheckForUpdates(), !on);
        if (on) {
            ASSERT_TRUE(can.wait(30000) || can.size() == 2);
        }
        EXPECT_EQ(server.requestCount() - before, on ? 1u : 0u);
        // The user's own check is made either way.
        EXPECT_EQ(await(updater->runCheck(true)).kind, Kind::upToDate);
        EXPECT_EQ(server.requestCount() - before, on ? 2u : 1u);
    }
}

using UpdaterAppTest = AppFixture;

TEST_F(UpdaterAppTest, TrayItemChecksTheConfiguredFeed) {
    LoopbackHttpServer server;
    server.handle(u"GET"_s, u"/appcast.xml"_s, [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(feedWith("1.0", "https://example.com/q.tar.gz"), "application/xml");
    });
    defaults->set(settings::updaterFeedURL, server.url(u"/appcast.xml"_s).toString());
    QuillsongApp& quillsong = launch();
    TrayMenu tray(quillsong.dictationController(), quillsong.menuBarManager(), quillsong.updaterViewModel(), {});
    QAction* item = tray.action(u"checkForUpdates"_s);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_FALSE(item->isEnabled()) << "one check at a time";
    EXPECT_TRUE(QTest::qWaitFor([&] { return item->isEnabled(); }, kEventWaitMs));
    EXPECT_EQ(server.requestCount(), 1u);
    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
}
