// requireRig() fails, naming the rig and the way to get it, when a rig is absent.
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillsong::test;

TEST(RequireRig, MissingRigsFailNamingThem) {
    struct Case {
        Rig rig;
        const char* variable;
        const char* brokenValue;
        const char* name;
    };
    const Case cases[] = {
        {Rig::X11, "DISPLAY", ":4242", "X11 (Xvfb)"},
        {Rig::Pulse, "PULSE_SERVER", "unix:/nonexistent/quillsong/native", "PulseAudio"},
        {Rig::SecretService, "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillsong/bus", "Secret Service"},
        {Rig::AtSpi, "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillsong/bus", "AT-SPI"},
        {Rig::Wayland, "QUILLSONG_WAYLAND_DISPLAY", "/nonexistent/quillsong/wayland-0", "Wayland"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray saved = qgetenv(c.variable);
        const QByteArray savedRigs = qgetenv("QUILLSONG_RIGS");
        qputenv(c.variable, c.brokenValue);
        qunsetenv("QUILLSONG_RIGS");
        const ::testing::AssertionResult result = requireRig(c.rig);
        qputenv(c.variable, saved);
        qputenv("QUILLSONG_RIGS", savedRigs);
        ASSERT_FALSE(result);
        EXPECT_NE(std::string(result.message()).find(c.name), std::string::npos) << result.message();
        EXPECT_NE(std::string(result.message()).find("tests/support/with-rigs"), std::string::npos) << result.message();
    }
}
