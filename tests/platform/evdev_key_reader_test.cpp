// The input-device reader, fed `input_event` records through a pipe: only watched
// keys come out, repeats are dropped, a record cut in two is joined, lost events and
// a closed stream release what was held.
#include "platform/evdev/evdev_key_reader.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

using namespace quillsong;

namespace {
input_event event(quint16 type, quint16 code, qint32 value, long seconds = 0, long micros = 0) {
    input_event e{};
    e.input_event_sec = seconds;
    e.input_event_usec = micros;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        if (fds[1] >= 0) ::close(fds[1]);
    }
    void write(const QList<input_event>& events) {
        const auto bytes = qsizetype(events.size() * sizeof(input_event));
        ASSERT_EQ(::write(fds[1], events.constData(), size_t(bytes)), bytes);
    }
    void writeBytes(const void* data, size_t size) { ASSERT_EQ(::write(fds[1], data, size), ssize_t(size)); }
    void closeWriter() {
        ::close(fds[1]);
        fds[1] = -1;
    }
};

bool waitForCount(QSignalSpy& spy, int count) {
    return QTest::qWaitFor([&] { return spy.size() >= count; }, 30000) && spy.size() == count;
}
}  // namespace

TEST(EvdevKeyReader, OnlyWatchedKeysPressAndReleaseWithTheirTimes) {
    Pipe pipe;
    EvdevKeyReader reader;
    reader.setWatchedKeys({KEY_RIGHTALT});
    reader.addStream(pipe.fds[0], QStringLiteral("pipe"));
    QSignalSpy keys(&reader, &EvdevKeyReader::key);
    pipe.write({event(EV_KEY, KEY_A, 1), event(EV_SYN, SYN_REPORT, 0), event(EV_KEY, KEY_RIGHTALT, 1, 12, 500000),
                event(EV_KEY, KEY_RIGHTALT, 2), event(EV_KEY, KEY_RIGHTALT, 2), event(EV_SYN, SYN_REPORT, 0)});
    // A release cut in two by the writer.
    const input_event release = event(EV_KEY, KEY_RIGHTALT, 0, 13, 0);
    pipe.writeBytes(&release, 5);
    ASSERT_TRUE(waitForCount(keys, 1));
    pipe.writeBytes(reinterpret_cast<const char*>(&release) + 5, sizeof release - 5);
    ASSERT_TRUE(waitForCount(keys, 2));
    EXPECT_EQ(keys[0][0].toUInt(), quint32(KEY_RIGHTALT));
    EXPECT_TRUE(keys[0][1].toBool());
    EXPECT_DOUBLE_EQ(keys[0][2].toDouble(), 12.5);
    EXPECT_FALSE(keys[1][1].toBool());
    EXPECT_DOUBLE_EQ(keys[1][2].toDouble(), 13.0);
}

TEST(EvdevKeyReader, LostEventsAndAClosedStreamReleaseHeldKeys) {
    Pipe pipe;
    EvdevKeyReader reader;
    reader.setWatchedKeys({KEY_RIGHTMETA, KEY_RIGHTCTRL});
    reader.addStream(pipe.fds[0], QStringLiteral("pipe"));
    QSignalSpy keys(&reader, &EvdevKeyReader::key);
    QSignalSpy closed(&reader, &EvdevKeyReader::streamClosed);

    // The kernel dropped events: what follows until the report is skipped, and the held
    // key (a pipe cannot be asked for its state) is released.
    pipe.write({event(EV_KEY, KEY_RIGHTMETA, 1, 1), event(EV_SYN, SYN_DROPPED, 0), event(EV_KEY, KEY_RIGHTCTRL, 1),
                event(EV_SYN, SYN_REPORT, 0, 2)});
    ASSERT_TRUE(waitForCount(keys, 2));
    EXPECT_EQ(keys[1][0].toUInt(), quint32(KEY_RIGHTMETA));
    EXPECT_FALSE(keys[1][1].toBool());

    // Unplugged while held: the key comes up, so push-to-talk never sticks.
    pipe.write({event(EV_KEY, KEY_RIGHTCTRL, 1, 3)});
    ASSERT_TRUE(waitForCount(keys, 3));
    pipe.closeWriter();
    ASSERT_TRUE(waitForCount(keys, 4));
    EXPECT_EQ(keys[3][0].toUInt(), quint32(KEY_RIGHTCTRL));
    EXPECT_FALSE(keys[3][1].toBool());
    ASSERT_TRUE(waitForCount(closed, 1));
    EXPECT_EQ(reader.openCount(), 0);
}
