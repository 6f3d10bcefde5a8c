// The whole dictation loop in one process with the real parts: a press of the hotkey
// on the Xvfb keyboard, the recorder on the pipe microphone, the local engine on the
// generated model, the overlay, the paste into another program's window and the
// clipboard given back afterwards.
#include "dictation_loop_fixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

TEST_F(DictationLoop, HotkeyDictatesIntoTheFocusedWindowInBothRecorderStyles) {
    Peer peer;
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"))) << "the peer window never got the focus";
    const unsigned ralt = input.keycode("RALT");
    ASSERT_NE(ralt, 0u);
    QString error;
    QByteArray pcm = speechPcm(QStringLiteral("the quick brown fox"), &error);
    ASSERT_FALSE(pcm.isEmpty()) << error.toStdString();
    pcm.prepend(QByteArray(1500 * 32, '\0'));  // the pipe microphone's start delay

    struct Style {
        const char* type;
        RecorderOverlay* shown;
        RecorderOverlay* other;
    };
    for (const Style& style : {Style{"mini", mini, notch}, Style{"notch", notch, mini}}) {
        SCOPED_TRACE(style.type);
        state->setRecorderType(QString::fromLatin1(style.type));
        peer.send(QStringLiteral("clear"));
        ASSERT_TRUE(peer.waitFor(QStringLiteral("cleared")));
        peer.send(QStringLiteral("copy the user's own clipboard"));
        ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));
        spin(100);
        const qsizetype linesBefore = peer.lines().size();

        // What the overlay showed while the controller went through the dictation.
        bool transcribingShown = false;
        const QMetaObject::Connection watch =
            QObject::connect(state.get(), &DictationController::recordingStateChanged, [&] {
                if (state->recordingState() == RecordingState::transcribing && style.shown->isVisible())
                    transcribingShown = true;
            });

        input.tap(ralt, 150);  // a tap: hands-free until the next press
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); }, 15000))
            << "not recording; state " << toText(state->recordingState()).toStdString()
            << "; toasts: " << toastText().toStdString();
        // The overlay follows the controller's visibility on the next turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return style.shown->isVisible(); }, 2000));
        EXPECT_FALSE(style.other->isVisible());
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "the overlay took the keyboard focus";

        auto feed = feedPipeMicrophonePcm(pcm);
        spin(int(pcm.size() / 32) + 100);
        EXPECT_TRUE(feed->wait(10000));
        input.tap(ralt, 150);  // the next press stops and transcribes

        const bool pasted = QTest::qWaitFor(
            [&] {
                const QStringList lines = peer.lines().mid(linesBefore);
                for (const QString& line : lines)
                    if (line.startsWith(QStringLiteral("text:")) &&
                        line.contains(QStringLiteral("brown fox"), Qt::CaseInsensitive))
                        return true;
                return false;
            },
            60000);
        EXPECT_TRUE(pasted) << "peer saw: " << peer.lines().mid(linesBefore).join(QStringLiteral(" / ")).toStdString()
                            << "; toasts: " << toastText().toStdString();
        EXPECT_TRUE(transcribingShown);
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorderIdle(); }, 15000));
        EXPECT_FALSE(style.shown->isVisible());
        QObject::disconnect(watch);

        EXPECT_TRUE(QTest::qWaitFor([] { return !CursorPaster::isRestorePending(); }, 5000));
        peer.send(QStringLiteral("dump"));
        EXPECT_EQ(peer.waitFor(QStringLiteral("clip-text:")), QStringLiteral("the user's own clipboard"));
        ASSERT_EQ(store->transcriptions().size(), style.shown == mini ? 1 : 2);
        if (!pasted) return;
    }
}
