// The cursor-context reader against a real Qt text field on the accessibility bus,
// and its answer when the bus or the application does not answer.
#include "platform/atspi/accessibility_text_reader.h"
#include "support/accessible_peer.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace quillsong;
using namespace quillsong::test;
using AccessibilityTextReader::CursorContext;
using AccessibilityTextReader::readCursorContext;

namespace {

// Generous bound: the reader must come back instead of hanging on a silent peer.
constexpr qint64 kNoHangMs = 3000;

class TextPeer : public AccessiblePeer {
public:
    explicit TextPeer(const QString& text)
        : AccessiblePeer(QStringLiteral(QUILLSONG_TEST_PEERS_DIR "/cursor_text_peer"), {text}) {}
};

// The peer registers with the accessibility registry shortly after it shows; polls
// until the reader sees a context whose sides match `expectBefore` and `expectAfter`.
std::optional<CursorContext> readUntil(const QString& expectBefore, const QString& expectAfter) {
    QElapsedTimer timer;
    timer.start();
    std::optional<CursorContext> context;
    while (timer.elapsed() < kEventWaitMs) {
        context = readCursorContext();
        if (context && context->textBefore == expectBefore && context->textAfter == expectAfter) return context;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return context;
}

}  // namespace

TEST(CursorContext, ReadsCaretSelectionAndSurroundingText) {
    ASSERT_TRUE(requireRig(Rig::AtSpi | Rig::X11));
    TextPeer peer(QStringLiteral("Hello there. General Kenobi"));
    ASSERT_TRUE(peer.waitFor("ready"));

    ASSERT_TRUE(peer.command("caret 13"));
    auto context = readUntil(QStringLiteral("Hello there. "), QStringLiteral("General Kenobi"));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->textBefore, QStringLiteral("Hello there. "));
    EXPECT_EQ(context->textAfter, QStringLiteral("General Kenobi"));
    EXPECT_EQ(context->charBeforeCursor, QStringLiteral(" "));
    EXPECT_EQ(context->charAfterCursor, QStringLiteral("G"));

    // A selection takes part in neither side.
    ASSERT_TRUE(peer.command("select 6 5"));
    context = readUntil(QStringLiteral("Hello "), QStringLiteral(". General Kenobi"));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->textBefore, QStringLiteral("Hello "));
    EXPECT_EQ(context->textAfter, QStringLiteral(". General Kenobi"));

    // At the very start and at the very end one side is empty and has no character.
    ASSERT_TRUE(peer.command("caret 0"));
    context = readUntil(QString(), QStringLiteral("Hello there. General Kenobi"));
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->charBeforeCursor);
    ASSERT_TRUE(peer.command("caret 27"));
    context = readUntil(QStringLiteral("Hello there. General Kenobi"), QString());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->textAfter, QString());
    EXPECT_FALSE(context->charAfterCursor);
}

TEST(CursorContext, SidesAreLimitedTo200Characters) {
    ASSERT_TRUE(requireRig(Rig::AtSpi | Rig::X11));
    const QString left = QString(250, QLatin1Char('a'));
    const QString right = QString(230, QLatin1Char('b'));
    TextPeer peer(left + right);
    ASSERT_TRUE(peer.waitFor("ready"));
    ASSERT_TRUE(peer.command("caret 250"));
    const auto context = readUntil(QString(200, QLatin1Char('a')), QString(200, QLatin1Char('b')));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->textBefore, QString(200, QLatin1Char('a')));
    EXPECT_EQ(context->textAfter, QString(200, QLatin1Char('b')));
}

// An application that stops answering gives no context, and the read comes back.
TEST(CursorContext, SilentApplicationGivesNoContext) {
    ASSERT_TRUE(requireRig(Rig::AtSpi | Rig::X11));
    TextPeer peer(QStringLiteral("frozen text"));
    ASSERT_TRUE(peer.waitFor("ready"));
    ASSERT_TRUE(peer.command("caret 6"));
    ASSERT_TRUE(readUntil(QStringLiteral("frozen"), QStringLiteral(" text")));

    peer.stop();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(readCursorContext());
    EXPECT_LT(timer.elapsed(), kNoHangMs);
}

// Without a reachable session bus there is no accessibility bus: no context, at once,
// and without libatspi being left half initialised (a second read is as safe).
TEST(CursorContext, NoBusGivesNoContext) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillsong-no-bus");
    qunsetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(AccessibilityTextReader::isAccessibilityAvailable());
    EXPECT_FALSE(readCursorContext());
    EXPECT_FALSE(readCursorContext());
    EXPECT_LT(timer.elapsed(), kNoHangMs);
}
