// The mini and notch recorder windows: placement, window kind, a fresh panel on every
// show (its window built ahead), and the status shown for each recording state.
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder/visualizers.h"
#include "recorder_fakes.h"
#include "support/screenshots.h"
#include "support/waits.h"

#include "platform/notifications/notification_center.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {

void expectOverlayWindow(QWidget* w) {
    ASSERT_NE(w, nullptr);
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE((flags & Qt::WindowType_Mask) == Qt::Popup);
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
}

}  // namespace

TEST(MiniRecorder, PanelFrameSitsCentred24PxAboveTheBottom) {
    struct Case {
        std::optional<QRect> area;
        QRect frame;
    } cases[] = {
        {QRect(0, 0, 1440, 900), QRect(600, 800, 240, 76)},
        {QRect(0, 0, 1920, 1040), QRect(840, 940, 240, 76)},      // a bottom panel of 40 px
        {QRect(1920, 30, 1280, 994), QRect(2440, 924, 240, 76)},  // second screen, top panel
        {std::nullopt, QRect(0, 0, 240, 76)},
    };
    for (const Case& c : cases) EXPECT_EQ(MiniWindowManager::panelFrame(c.area), c.frame);

    FakeRecorderController controller;
    MiniWindowManager manager(&controller);
    manager.show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = manager.panel()->geometry();
    EXPECT_EQ(frame.size(), QSize(240, 76));
    EXPECT_EQ(frame.center().x() - area.center().x(), 0);
    EXPECT_EQ(area.bottom() - frame.bottom(), 24);
    auto* view = manager.panel()->findChild<MiniRecorderView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->barRect(), QRect(28, 18, 184, 40));
}

TEST(MiniRecorder, EveryShowBuildsAFreshPanelAndHideDestroysIt) {
    FakeRecorderController controller;
    MiniWindowManager manager(&controller);
    QList<bool> visibility;
    QObject::connect(&manager, &MiniWindowManager::visibleChanged, [&](bool v) { visibility << v; });
    EXPECT_FALSE(manager.isVisible());

    manager.show();
    QPointer<MiniRecorderPanel> first = manager.panel();
    expectOverlayWindow(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(manager.isVisible());

    // A second show changes nothing, not even a dragged position.
    first->move(5, 5);
    manager.show();
    EXPECT_EQ(manager.panel(), first.data());
    EXPECT_EQ(first->pos(), QPoint(5, 5));

    auto* view = first->findChild<MiniRecorderView*>();
    view->activePopover().set(ActivePopoverState::power);

    manager.hide();
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(manager.panel(), nullptr);
    manager.hide();  // while hidden: nothing

    manager.show();
    ASSERT_NE(manager.panel(), nullptr);
    EXPECT_EQ(manager.panel()->geometry(), MiniWindowManager::panelFrame());
    EXPECT_EQ(manager.panel()->findChild<MiniRecorderView*>()->activePopover().value(), ActivePopoverState::none);

    NotificationCenter::defaultCenter().post(Notifications::hideMiniRecorder);
    EXPECT_FALSE(manager.isVisible());
    NotificationCenter::defaultCenter().post(Notifications::hideMiniRecorder);
    EXPECT_EQ(visibility, (QList<bool>{true, false, true, false}));
}

TEST(NotchRecorder, PanelHangsFromTheTopCentre) {
    EXPECT_EQ(NotchGeometry::panelFrame(nullptr), QRect(0, 0, 280, 24));
    EXPECT_EQ(NotchGeometry::menuBarHeight(nullptr), 24);

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen->geometry();
    const QRect frame = NotchGeometry::panelFrame(screen);
    EXPECT_EQ(frame.size(), QSize(360, 200));
    EXPECT_EQ(frame.top(), full.top());
    EXPECT_EQ(frame.center().x() - full.center().x(), 0);
    // No panel reserves room at the top of the offscreen screen.
    EXPECT_EQ(NotchGeometry::menuBarHeight(screen), 24);

    FakeRecorderController controller;
    NotchWindowManager manager(&controller);
    manager.show();
    QPointer<NotchRecorderPanel> first = manager.panel();
    expectOverlayWindow(first);
    EXPECT_EQ(first->geometry(), frame);
    auto* view = first->findChild<NotchRecorderView*>();
    ASSERT_NE(view, nullptr);
    // N + 168 wide, centred, so 4 px at each end lie outside; the band is M high.
    EXPECT_EQ(view->bandRect(), QRectF(-4, 0, 368, 24));
    auto* prompt = view->findChild<RecorderPromptButton*>();
    auto* power = view->findChild<RecorderPowerModeButton*>();
    auto* status = view->findChild<RecorderStatusDisplay*>();
    EXPECT_EQ(prompt->geometry(), QRect(16, 1, 22, 22));
    EXPECT_EQ(power->geometry(), QRect(54, 1, 22, 22));
    EXPECT_EQ(status->geometry(), QRect(273, 0, 70, 24));

    manager.show();
    EXPECT_EQ(manager.panel(), first.data());
    NotificationCenter::defaultCenter().post(Notifications::hideNotchRecorder);
    flushDeletes();
    EXPECT_FALSE(manager.isVisible());
    EXPECT_TRUE(first.isNull());
    manager.show();
    EXPECT_NE(manager.panel(), nullptr);
    EXPECT_EQ(manager.panel()->findChild<NotchRecorderView*>()->activePopover().value(), ActivePopoverState::none);
}

namespace {

// Both managers: the window built ahead is hidden until a show takes it, a show takes
// it once (with a fresh view), and a hide has the next one built.
template <typename Manager, typename View>
void expectPanelBuiltAheadIsTakenOnce() {
    FakeRecorderController controller;
    Manager manager(&controller);
    EXPECT_EQ(manager.reserve().waiting(), nullptr);
    manager.prepareNextShow();
    QTRY_VERIFY_WITH_TIMEOUT(manager.reserve().waiting() != nullptr, 30000);
    QPointer<QWidget> ahead = manager.reserve().waiting();
    expectOverlayWindow(ahead);
    EXPECT_FALSE(ahead->isVisible());
    EXPECT_EQ(ahead->template findChild<View*>(), nullptr);

    manager.show();
    EXPECT_EQ(manager.panel(), ahead.data());
    EXPECT_TRUE(ahead->isVisible());
    EXPECT_NE(ahead->template findChild<View*>(), nullptr);
    EXPECT_EQ(manager.reserve().waiting(), nullptr);

    manager.hide();
    flushDeletes();
    EXPECT_TRUE(ahead.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(manager.reserve().waiting() != nullptr, 30000);
    QPointer<QWidget> next = manager.reserve().waiting();
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(next->template findChild<View*>(), nullptr);
    manager.show();
    EXPECT_EQ(manager.panel(), next.data());
    EXPECT_EQ(next->template findChildren<View*>().size(), 1);
    manager.hide();
}

}  // namespace

TEST(RecorderWindowsAhead, TheWindowBuiltAheadIsShownOnceAndAHideBuildsTheNext) {
    {
        SCOPED_TRACE("mini");
        expectPanelBuiltAheadIsTakenOnce<MiniWindowManager, MiniRecorderView>();
    }
    {
        SCOPED_TRACE("notch");
        expectPanelBuiltAheadIsTakenOnce<NotchWindowManager, NotchRecorderView>();
    }
    // A mini panel built ahead is placed where the screen is at the show.
    FakeRecorderController controller;
    MiniWindowManager manager(&controller);
    manager.reserve().prepare();
    manager.reserve().waiting()->move(3, 3);
    manager.show();
    EXPECT_EQ(manager.panel()->geometry(), MiniWindowManager::panelFrame());
}

TEST(RecorderStatus, EachStateShowsItsView) {
    struct Case {
        RecordingState state;
        const char* view;
        QString label;
    } cases[] = {
        {RecordingState::idle, "staticVisualizer", {}},
        {RecordingState::starting, "staticVisualizer", {}},
        {RecordingState::recording, "audioVisualizer", {}},
        {RecordingState::transcribing, "processingStatusDisplay", QStringLiteral("Transcribing")},
        {RecordingState::enhancing, "processingStatusDisplay", QStringLiteral("AI Processing")},
        {RecordingState::busy, "staticVisualizer", {}},
    };
    FakeRecorderController controller;
    MiniWindowManager mini(&controller);
    NotchWindowManager notch(&controller);
    mini.show();
    notch.show();
    for (QWidget* panel : {static_cast<QWidget*>(mini.panel()), static_cast<QWidget*>(notch.panel())}) {
        auto* status = panel->findChild<RecorderStatusDisplay*>();
        ASSERT_NE(status, nullptr);
        for (const Case& c : cases) {
            controller.setState(c.state);
            SCOPED_TRACE(c.view);
            ASSERT_NE(status->content(), nullptr);
            EXPECT_EQ(status->content()->objectName(), QLatin1String(c.view));
            if (auto* processing = qobject_cast<ProcessingStatusDisplay*>(status->content())) {
                EXPECT_EQ(processing->text(), c.label);
                auto* dots = processing->findChild<ProgressAnimation*>();
                EXPECT_EQ(dots->intervalMs(), c.state == RecordingState::transcribing ? 180 : 220);
                EXPECT_TRUE(dots->isRunning());
            }
            if (auto* live = qobject_cast<AudioVisualizer*>(status->content())) {
                EXPECT_TRUE(live->isAnimating());
            }
        }
    }
    // Long work shows its time and can be stopped from the overlay.
    controller.setState(RecordingState::transcribing);
    auto* processing =
        qobject_cast<ProcessingStatusDisplay*>(mini.panel()->findChild<RecorderStatusDisplay*>()->content());
    ASSERT_TRUE(processing);
    ASSERT_TRUE(processing->cancelButton());
    EXPECT_TRUE(processing->cancelButton()->isVisibleTo(mini.panel()));
    EXPECT_TRUE(processing->cancelButton()->text().isEmpty()) << "a drawn symbol, not a glyph";
    ASSERT_TRUE(QTest::qWaitFor([&] { return processing->elapsedSeconds() >= 1; }, kEventWaitMs));
    EXPECT_TRUE(processing->findChild<QLabel*>("statusLabel")->text().startsWith("Transcribing 0:0"));
    EXPECT_EQ(processing->text(), "Transcribing");
    saveScreenshot(mini.panel(), QStringLiteral("recorder-transcribing-elapsed-cancel"));
    processing->cancelButton()->click();
    EXPECT_EQ(controller.cancels, 1);

    // A cloud model's wait names the service it waits for.
    controller.awaited = QStringLiteral("ElevenLabs");
    controller.setState(RecordingState::recording);
    controller.setState(RecordingState::transcribing);
    processing = qobject_cast<ProcessingStatusDisplay*>(mini.panel()->findChild<RecorderStatusDisplay*>()->content());
    ASSERT_TRUE(processing);
    EXPECT_EQ(processing->text(), "ElevenLabs");
    EXPECT_EQ(processing->toolTip(), "Waiting for ElevenLabs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return processing->elapsedSeconds() >= 1; }, 30000));
    saveScreenshot(mini.panel(), QStringLiteral("recorder-waiting-for-service"));
    controller.awaited.clear();

    // The level bars stop painting once the overlay is gone.
    controller.setState(RecordingState::recording);
    QPointer<AudioVisualizer> bars =
        qobject_cast<AudioVisualizer*>(mini.panel()->findChild<RecorderStatusDisplay*>()->content());
    ASSERT_TRUE(bars);
    EXPECT_TRUE(bars->isAnimating());
    mini.hide();
    EXPECT_TRUE(bars.isNull() || !bars->isAnimating());
}

TEST(NotchRecorder, PartialTranscriptShowsAsPlainTextWhileRecording) {
    FakeRecorderController controller;
    NotchWindowManager manager(&controller);
    manager.show();
    auto* view = manager.panel()->findChild<NotchRecorderView*>();
    auto* label = view->findChild<QLabel*>(QStringLiteral("partialTranscript"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(view->isTranscriptShown());

    controller.state = RecordingState::recording;
    controller.partial = QStringLiteral(
        "<b>first</b> words of a long dictation that does not fit into the band at "
        "all and goes on and on until the newest words");
    QTRY_VERIFY_WITH_TIMEOUT(view->isTranscriptShown(), 1000);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().startsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("the newest words")));
    EXPECT_GT(view->bandRect().height(), 24);

    controller.setState(RecordingState::transcribing);
    QTRY_VERIFY_WITH_TIMEOUT(!view->isTranscriptShown(), 1000);
    EXPECT_EQ(view->bandRect().height(), 24);
}
