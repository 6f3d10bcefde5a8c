// Announcements: the feed from a real HTTP server on 127.0.0.1, the dismissals in the
// real settings file, and the card as a real floating window.
#include "ui/shell/announcement_panel.h"
#include "shell/announcements_service.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include "support/async.h"
#include "support/loopback_http.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;
using namespace Qt::StringLiterals;

namespace {

struct Shown {
    QString title;
    std::optional<QString> description;
    std::optional<QUrl> url;
    std::function<void()> dismiss;
};

class AnnouncementsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"settings.json"_s));
        server.handle(u"GET"_s, u"/announcements.json"_s, [this](const HttpRequestRecord&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            res.status = status;
            res.set_content(feed, "application/json");
        });
    }
    void serve(std::string body, int code = 200) {
        std::lock_guard lock(mutex);
        feed = std::move(body);
        status = code;
    }
    std::unique_ptr<AnnouncementsService> makeService(int firstFetchDelayMs = 5000) {
        AnnouncementsService::Environment env;
        env.defaults = defaults.get();
        env.siteUrl = server.baseUrl() + u'/';
        env.now = [this] { return now; };
        env.firstFetchDelayMs = firstFetchDelayMs;
        env.show = [this](const QString& title, const std::optional<QString>& description,
                          const std::optional<QUrl>& url, std::function<void()> dismiss) {
            shown.append({title, description, url, std::move(dismiss)});
        };
        return std::make_unique<AnnouncementsService>(std::move(env));
    }
    // One poll; the title shown, or empty.
    QString poll(AnnouncementsService& service) {
        shown.clear();
        await(service.fetchAnnouncements());
        return shown.isEmpty() ? QString() : shown.last().title;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    LoopbackHttpServer server;
    std::mutex mutex;
    std::string feed = "[]";
    int status = 200;
    QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    QList<Shown> shown;
};

}  // namespace

TEST_F(AnnouncementsTest, OffersEachDueAnnouncementUntilDismissed) {
    serve(R"j([
        {"id":"a","title":"A","description":"First","url":"https://example.com/a","extra":1},
        {"id":"b","title":"B","url":"javascript:alert(1)"},
        {"id":"c","title":"C","url":"not a url"}])j");
    auto service = makeService();
    EXPECT_EQ(service->announcementsURL(), server.url(u"/announcements.json"_s));
    EXPECT_EQ(poll(*service), u"A"_s);
    EXPECT_EQ(shown[0].description, u"First"_s);
    EXPECT_EQ(shown[0].url, QUrl(u"https://example.com/a"_s));
    EXPECT_EQ(poll(*service), u"A"_s) << "offered again until dismissed";
    shown[0].dismiss();
    EXPECT_EQ(poll(*service), u"B"_s);
    EXPECT_EQ(shown[0].url, std::nullopt) << "only web links are opened";
    shown[0].dismiss();
    shown[0].dismiss();  // twice counts once
    EXPECT_EQ(poll(*service), u"C"_s);
    EXPECT_EQ(shown[0].url, std::nullopt);
    shown[0].dismiss();
    EXPECT_EQ(poll(*service), QString()) << "a dismissed announcement stays dismissed";
    EXPECT_EQ(UserDefaults(defaults->filePath()).stringArray(settings::dismissedAnnouncementIds),
              (QStringList{u"a"_s, u"b"_s, u"c"_s}));

    // The list keeps the most recent dismissals only.
    for (int i = 0; i < AnnouncementsService::maxDismissedToKeep; ++i) service->markDismissed(u"x%1"_s.arg(i));
    const QStringList kept = service->dismissedIds();
    EXPECT_EQ(kept.size(), AnnouncementsService::maxDismissedToKeep);
    EXPECT_EQ(kept.first(), u"x0"_s);
}

TEST_F(AnnouncementsTest, DatesAndBadFeeds) {
    auto service = makeService();
    struct Case {
        const char* what;
        std::string feed;
        int status;
        QString shown;
    };
    const QList<Case> cases = {
        {"starts later", R"j([{"id":"1","title":"later","startAt":"2026-06-01T12:00:01Z"},{"id":"2","title":"next"}])j",
         200, u"next"_s},
        {"starts exactly now", R"j([{"id":"1","title":"now","startAt":"2026-06-01T12:00:00Z"}])j", 200, u"now"_s},
        {"ended", R"j([{"id":"1","title":"over","endAt":"2026-06-01T11:59:59Z"}])j", 200, {}},
        {"ends exactly now, another zone",
         R"j([{"id":"1","title":"last moment","endAt":"2026-06-01T14:00:00+02:00"}])j", 200, u"last moment"_s},
        {"an unreadable start sets no bound", R"j([{"id":"1","title":"open","startAt":"next Tuesday"}])j", 200,
         u"open"_s},
        {"fractional seconds are not the date form", R"j([{"id":"1","title":"f","startAt":"2027-01-01T00:00:00.5Z"}])j",
         200, u"f"_s},
        {"an element without a title spoils the feed", R"j([{"id":"1","title":"fine"},{"id":"2"}])j", 200, {}},
        {"a wrongly typed value spoils the feed", R"j([{"id":"1","title":"fine","url":5}])j", 200, {}},
        {"not an array", R"j({"id":"1","title":"object"})j", 200, {}},
        {"empty body", "", 200, {}},
        {"the status is not looked at", R"j([{"id":"1","title":"from a 404"}])j", 404, u"from a 404"_s},
    };
    for (const Case& c : cases) {
        serve(c.feed, c.status);
        EXPECT_EQ(poll(*service), c.shown) << c.what;
    }
    // An oversized feed is dropped, whether it says its length or comes in chunks.
    const std::string big =
        std::string(AnnouncementsService::maxFeedBytes + 10, ' ') + R"j([{"id":"1","title":"big"}])j";
    for (const bool chunked : {false, true}) {
        server.handle(
            u"GET"_s, u"/announcements.json"_s, [&big, chunked](const HttpRequestRecord&, httplib::Response& res) {
                if (!chunked) return res.set_content(big, "application/json");
                res.set_chunked_content_provider("application/json", [&big](size_t offset, httplib::DataSink& sink) {
                    if (offset >= big.size()) {
                        sink.done();
                        return true;
                    }
                    const size_t n = std::min<size_t>(65536, big.size() - offset);
                    return sink.write(big.data() + offset, n);
                });
            });
        EXPECT_EQ(poll(*service), QString()) << (chunked ? "chunked" : "with its length");
    }
}

TEST_F(AnnouncementsTest, PollingStartsAndStops) {
    serve(R"j([{"id":"1","title":"hello"}])j");
    auto service = makeService(0);
    EXPECT_FALSE(service->isPolling());
    service->startFetching();
    EXPECT_TRUE(service->isPolling());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !shown.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(server.requestCount(), 1u);
    service->stopFetching();
    EXPECT_FALSE(service->isPolling());

    AnnouncementsService::Environment none;
    none.defaults = defaults.get();
    AnnouncementsService unconfigured(none);
    unconfigured.startFetching();
    EXPECT_FALSE(unconfigured.isPolling());
    defaults->set(settings::announcementsBaseURL, u"http://127.0.0.1:9"_s);
    EXPECT_EQ(unconfigured.announcementsURL(), QUrl(u"http://127.0.0.1:9/announcements.json"_s));
}

TEST(AnnouncementCard, PlainTextNoFocusAndLearnMore) {
    QList<QUrl> opened;
    int dismissals = 0;
    AnnouncementManager manager([&opened](const QUrl& url) { opened.append(url); });
    manager.showAnnouncement(u"<b>Bold?</b>"_s, u" \n\t "_s, QUrl(u"https://example.com/news"_s),
                             [&] { ++dismissals; });
    QWidget* panel = manager.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    AnnouncementView* view = manager.view();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view->titleLabel()->text(), u"<b>Bold?</b>"_s);
    EXPECT_EQ(view->descriptionArea(), nullptr) << "a blank description shows no area";
    EXPECT_EQ(panel->width(), AnnouncementView::idealWidth);

    // A long description scrolls within its area.
    manager.showAnnouncement(u"Second"_s, QString(u"A long line of news. "_s).repeated(80), std::nullopt,
                             [&] { ++dismissals; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.panel() && manager.panel() != panel; }, kEventWaitMs));
    EXPECT_EQ(dismissals, 0) << "a card replaced by a newer one is not a dismissal";
    ASSERT_TRUE(manager.view()->descriptionArea());
    EXPECT_EQ(manager.view()->descriptionArea()->height(), AnnouncementView::maxDescriptionHeight);
    manager.view()->learnMoreButton()->click();  // without a link: only dismisses
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.panel() == nullptr; }, kEventWaitMs));

    manager.showAnnouncement(u"Third"_s, std::nullopt, QUrl(u"https://example.com/news"_s), [&] { ++dismissals; });
    QPointer<QWidget> third = manager.panel();
    manager.view()->learnMoreButton()->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/news"_s)});
    EXPECT_EQ(dismissals, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return third.isNull(); }, kEventWaitMs)) << "faded out and closed";
}
