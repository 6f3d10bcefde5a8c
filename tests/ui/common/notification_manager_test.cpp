// The toast presenter: plain-text titles, one toast at a time, dismissal by its
// timer, the close button and the tap action, placement and size, the error sound,
// and a window that never takes the focus. Time runs on a hand-driven clock.
#include "platform/defaults/user_defaults.h"
#include "recorder/recorder_fakes.h"
#include "ui/common/notification_manager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {

constexpr int kFadeOutMs = NotificationManager::kFadeOutMs;

struct Rig {
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/settings.json")};
    FakeClock clock;
    NotificationManager manager{clock, &defaults};
    QList<float> sounds;

    Rig() {
        manager.setEscapeSound([this](float volume) { sounds << volume; });
    }

    AppNotificationView* card() const {
        return manager.notificationWindow() ? manager.notificationWindow()->findChild<AppNotificationView*>() : nullptr;
    }
    QLabel* title() const { return manager.notificationWindow()->findChild<QLabel*>(QStringLiteral("titleLabel")); }
    QAbstractButton* closeButton() const {
        return manager.notificationWindow()->findChild<QAbstractButton*>(QStringLiteral("closeButton"));
    }
};

void runPostedWork() { QCoreApplication::processEvents(); }

TEST(NotificationManager, TitlesAreShownAsPlainText) {
    const QString titles[] = {
        QStringLiteral("<b>x</b>"),
        QStringLiteral("<img src=\"file:///etc/passwd\"> &amp; <a href=\"x\">link</a>"),
        QStringLiteral("Copied to clipboard"),
    };
    for (const QString& title : titles) {
        Rig rig;
        rig.manager.showNotification(title, NotificationType::error, 3);
        ASSERT_NE(rig.manager.notificationWindow(), nullptr);
        EXPECT_EQ(rig.title()->text(), title);
        for (QLabel* label : rig.manager.notificationWindow()->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
}

TEST(NotificationManager, ANewToastReplacesTheShownOneAtOnce) {
    Rig rig;
    rig.manager.showNotification(QStringLiteral("first"), NotificationType::info, 3);
    QPointer<QWidget> first = rig.manager.notificationWindow();
    rig.clock.advance(1000);
    rig.manager.showNotification(QStringLiteral("second"), NotificationType::success, 3);

    EXPECT_TRUE(first.isNull()) << "the first toast is closed at once";
    EXPECT_EQ(rig.manager.fadingWindowCount(), 0) << "without a fade";
    ASSERT_NE(rig.card(), nullptr);
    EXPECT_EQ(rig.card()->title(), QStringLiteral("second"));

    rig.clock.advance(2500);  // past the first toast's own end
    ASSERT_NE(rig.card(), nullptr) << "the first toast's timer never fires";
    EXPECT_EQ(rig.card()->title(), QStringLiteral("second"));
    rig.clock.advance(500);
    EXPECT_EQ(rig.manager.notificationWindow(), nullptr) << "the second stays its own full duration";
}

TEST(NotificationManager, ToastGoesAfterItsDurationThenFadesOut) {
    for (const double duration : {1.5, 3.0}) {
        Rig rig;
        const int ms = qRound(duration * 1000);
        rig.manager.showNotification(QStringLiteral("Press ESC again to cancel recording"), NotificationType::info,
                                     duration);
        QPointer<QWidget> window = rig.manager.notificationWindow();
        QPointer<AppNotificationView> card = rig.card();
        ASSERT_TRUE(window && window->isVisible());
        rig.clock.advance(NotificationManager::kFadeInMs);
        EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
        const double midway = card->progress();
        EXPECT_LT(midway, 1.0);

        rig.clock.advance(ms - NotificationManager::kFadeInMs - 1);
        EXPECT_EQ(rig.manager.notificationWindow(), window.data()) << duration;
        EXPECT_LT(card->progress(), midway) << "the bar empties as time passes";
        rig.clock.advance(1);
        EXPECT_EQ(rig.manager.notificationWindow(), nullptr) << duration;
        EXPECT_EQ(card->progress(), 0.0) << "the bar ran empty in the same time";
        ASSERT_FALSE(window.isNull()) << "the dismissed toast fades out first";
        EXPECT_EQ(rig.manager.fadingWindowCount(), 1);
        rig.clock.advance(kFadeOutMs);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(rig.manager.fadingWindowCount(), 0);
    }
}

TEST(NotificationManager, CloseButtonDismissesOnceAndLateClosesHitTheNewestToast) {
    Rig rig;
    rig.manager.showNotification(QStringLiteral("one"), NotificationType::warning, 3);
    QPointer<QWidget> first = rig.manager.notificationWindow();
    QAbstractButton* close = rig.closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(close, Qt::LeftButton);
    runPostedWork();
    EXPECT_EQ(rig.manager.notificationWindow(), nullptr);
    EXPECT_EQ(rig.manager.fadingWindowCount(), 1);
    QTest::mouseClick(close, Qt::LeftButton);  // again, during the fade
    runPostedWork();
    EXPECT_EQ(rig.manager.fadingWindowCount(), 1);
    rig.clock.advance(kFadeOutMs);
    EXPECT_TRUE(first.isNull());

    // A close press whose action lands after a newer toast was shown closes the newer one.
    rig.manager.showNotification(QStringLiteral("two"), NotificationType::info, 3);
    QTest::mouseClick(rig.closeButton(), Qt::LeftButton);
    rig.manager.showNotification(QStringLiteral("three"), NotificationType::info, 3);
    runPostedWork();
    EXPECT_EQ(rig.manager.notificationWindow(), nullptr);
}

TEST(NotificationManager, TapRunsTheActionThenClosesWithoutActionTheCardStays) {
    Rig rig;
    int taps = 0;
    bool shownWhenTapped = false;
    rig.manager.showNotification(
        QStringLiteral("Tap me"), NotificationType::info,
        [&] {
            ++taps;
            shownWhenTapped = rig.manager.notificationWindow() != nullptr;
        },
        3);
    QTest::mouseClick(rig.card(), Qt::LeftButton, {}, QPoint(rig.card()->width() / 2, 6));
    runPostedWork();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(shownWhenTapped) << "the action runs before the toast closes";
    EXPECT_EQ(rig.manager.notificationWindow(), nullptr);

    rig.manager.showNotification(QStringLiteral("No action"), NotificationType::info, 3);
    QWidget* window = rig.manager.notificationWindow();
    QTest::mouseClick(rig.card(), Qt::LeftButton, {}, QPoint(rig.card()->width() / 2, 6));
    QTest::mouseClick(rig.title(), Qt::LeftButton);
    runPostedWork();
    EXPECT_EQ(rig.manager.notificationWindow(), window);
}

TEST(NotificationManager, WindowNeverTakesTheFocus) {
    Rig rig;
    rig.manager.showNotification(QStringLiteral("Copied to clipboard"), NotificationType::success, 3);
    QWidget* window = rig.manager.notificationWindow();
    const Qt::WindowFlags flags = window->windowFlags();
    for (const Qt::WindowType flag :
         {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->testAttribute(Qt::WA_X11DoNotAcceptFocus));
    for (QWidget* child : window->findChildren<QWidget*>()) EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
    // (The offscreen platform activates every window it shows, so whether the editor
    // keeps the focus is a question for a real X server.)
}

TEST(NotificationManager, PlacedAboveTheBottomOfTheVisibleFrameCentred) {
    struct Case {
        QRect frame;
        QSize size;
        QPoint origin;
    } const cases[] = {
        {{0, 0, 1920, 1040}, {220, 44}, {850, 1040 - 74 - 44}},
        {{1920, 28, 1280, 996}, {301, 60}, {1920 + 640 - 150, 28 + 996 - 74 - 60}},  // second display
    };
    for (const Case& c : cases) EXPECT_EQ(toastOrigin(c.frame, c.size), c.origin) << c.frame.x();

    Rig rig;
    rig.manager.showNotification(QStringLiteral("No Transcription Model Selected"), NotificationType::error, 3);
    QWidget* window = rig.manager.notificationWindow();
    QScreen* screen = toastScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(window->pos(), toastOrigin(screen->availableGeometry(), window->size()));
}

TEST(NotificationManager, CardStaysWithinItsWidthsAndTwoLines) {
    Rig rig;
    rig.manager.showNotification(QStringLiteral("Hi"), NotificationType::info, 3);
    EXPECT_EQ(rig.manager.notificationWindow()->width(), AppNotificationView::kMinWidth);
    EXPECT_GE(rig.manager.notificationWindow()->height(), AppNotificationView::kMinHeight);

    QString longTitle;
    for (int i = 0; i < 80; ++i) longTitle += QStringLiteral("word%1 ").arg(i);
    rig.manager.showNotification(longTitle, NotificationType::info, 3);
    EXPECT_EQ(rig.manager.notificationWindow()->width(), AppNotificationView::kMaxWidth);
    const QStringList lines = rig.title()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << "cut after the second line";
    EXPECT_EQ(rig.card()->title(), longTitle);
}

TEST(NotificationManager, OnlyErrorToastsSoundAndOnlyWithSoundFeedback) {
    struct Case {
        NotificationType type;
        QVariant feedback;
        int sounds;
    } const cases[] = {
        {NotificationType::error, QVariant(), 1}, {NotificationType::error, true, 1},
        {NotificationType::error, false, 0},      {NotificationType::warning, true, 0},
        {NotificationType::info, true, 0},        {NotificationType::success, true, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.defaults.set(QStringLiteral("isSoundFeedbackEnabled"), c.feedback);
        rig.manager.showNotification(QStringLiteral("x"), c.type, 3);
        ASSERT_EQ(rig.sounds.size(), c.sounds) << notificationSymbol(c.type).toStdString();
        if (c.sounds) {
            EXPECT_FLOAT_EQ(rig.sounds.first(), 0.3f);
        }
    }
    // Without a sound player an error toast is simply silent.
    FakeClock clock;
    NotificationManager silent(clock);
    silent.showNotification(QStringLiteral("x"), NotificationType::error, 3);
    EXPECT_NE(silent.notificationWindow(), nullptr);
}

// What the services are handed: the manager behind the presenter interface, or the log.
TEST(NotificationManager, ShowsWhatTheServicesTellThroughThePresenter) {
    Rig rig;
    ToastPresenter& presenter = rig.manager;
    presenter.showNotification(QStringLiteral("via the seam"), NotificationType::info, 3);
    ASSERT_NE(rig.card(), nullptr);
    EXPECT_EQ(rig.card()->title(), QStringLiteral("via the seam"));
    ToastPresenter::logOnly().showNotification(QStringLiteral("to the log"), NotificationType::info, 3);
}

TEST(NotificationManager, OutOfRangeDurationsStillDismiss) {
    for (const double duration : {0.0, -2.0, std::nan("")}) {
        Rig rig;
        rig.manager.showNotification(QStringLiteral("x"), NotificationType::info, duration);
        rig.clock.advance(1);
        EXPECT_EQ(rig.manager.notificationWindow(), nullptr) << duration;
    }
}

// Saves a picture of a toast of each type under build/screenshots/ for reviewers.
TEST(NotificationManager, Screenshots) {
    const QString folder = QStringLiteral(QUILLSONG_SOURCE_DIR "/build/screenshots");
    QDir().mkpath(folder);
    struct Shot {
        NotificationType type;
        const char* name;
        const char* title;
    } const shots[] = {
        {NotificationType::error, "error", "Transcription failed: the server answered 401 (invalid API key)"},
        {NotificationType::warning, "warning", "Model imported without its encoder"},
        {NotificationType::info, "info", "Press ESC again to cancel recording"},
        {NotificationType::success, "success", "Copied to clipboard"},
    };
    for (const Shot& s : shots) {
        Rig rig;
        rig.manager.showNotification(QString::fromUtf8(s.title), s.type, 3);
        rig.clock.advance(1000);  // a third of the bar gone
        const QPixmap grabbed = rig.manager.notificationWindow()->grab();
        QImage image(grabbed.size(), QImage::Format_ARGB32);
        image.fill(QColor(200, 200, 205));
        QPainter(&image).drawPixmap(0, 0, grabbed);
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 40;
        EXPECT_GT(dark, image.width() * image.height() / 2) << s.name;
        EXPECT_TRUE(image.save(folder + QStringLiteral("/toast-%1.png").arg(QLatin1String(s.name))));
    }
}

}  // namespace
