// A lone modifier hotkey read from an input device (here a pipe of `input_event`
// records): the slot's key is watched, a tap toggles hands-free, a hold stops on release.
#include "input_test_support.h"
#include "support/waits.h"
#include "platform/evdev/evdev_key_reader.h"

#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

using namespace quillsong;
using namespace quillsong::test;

TEST(HotkeyEvdev, RightAltTapAndHoldFromTheDevice) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    EvdevKeyReader reader;
    reader.addStream(fds[0], QStringLiteral("pipe"));
    HotkeyRig hotkeys;
    hotkeys.defaults.set(QStringLiteral("selectedHotkey1"), QStringLiteral("rightOption"));
    hotkeys.start(&reader);
    FakeDictation& dictation = hotkeys.dictation;
    QSignalSpy keys(&reader, &EvdevKeyReader::key);
    // The manager sets its monitors up once its event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.watchedKeys().contains(KEY_RIGHTALT); }, kEventWaitMs));

    const auto send = [&](quint16 code, qint32 value, double time) {
        input_event e{};
        e.input_event_sec = long(time);
        e.input_event_usec = long((time - double(long(time))) * 1e6);
        e.type = EV_KEY;
        e.code = code;
        e.value = value;
        ASSERT_EQ(::write(fds[1], &e, sizeof e), ssize_t(sizeof e));
    };
    // Other keys never reach the manager. A hold records until the release.
    send(KEY_LEFTALT, 1, 10.0);
    send(KEY_RIGHTALT, 1, 10.0);
    send(KEY_RIGHTALT, 0, 10.8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.size() == 2; }, kEventWaitMs));
    EXPECT_EQ(dictation.toggles, 2);
    EXPECT_FALSE(dictation.visible);
    // A tap starts hands-free recording that the release leaves running.
    send(KEY_RIGHTALT, 1, 20.0);
    send(KEY_RIGHTALT, 0, 20.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.size() == 4; }, kEventWaitMs));
    EXPECT_EQ(dictation.toggles, 3);
    EXPECT_TRUE(dictation.visible);
    ::close(fds[1]);
}
