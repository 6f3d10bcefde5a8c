// The live microphone level of the first-run flow, against the PulseAudio rig.
#include "audio/microphone_check.h"
#include "support/pulse_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

TEST(MicrophoneLevel, PeaksReadOnAFiftyDecibelScale) {
    const struct {
        float peak;
        float shown;
    } cases[] = {
        {0.0f, 0.0f},     {1.0f, 1.0f},
        {2.0f, 1.0f},      // clipped input reads full
        {0.00316f, 0.0f},  // -50 dBFS: the floor
        {0.0316f, 0.4f},   // -30 dBFS
        {0.316f, 0.8f},    // -10 dBFS
        {-0.5f, 0.0f},    {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(MicrophoneLevelMeter::displayLevel(c.peak), c.shown, 0.01) << c.peak;
}

TEST(MicrophoneLevel, TheSineMicrophoneMovesTheMeterUntilItStops) {
    REQUIRE_PULSE_RIG();
    MicrophoneLevelMeter meter;
    QString why;
    EXPECT_FALSE(meter.start(QStringLiteral("no.such.microphone"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(meter.isRunning());

    ASSERT_TRUE(meter.start(sineSourceName(), &why)) << why.toStdString();
    EXPECT_TRUE(meter.isRunning());
    ASSERT_TRUE(waitUntil([&] { return meter.level() > 0.5f; }, 30000)) << "the sine never showed";
    meter.stop();
    EXPECT_FALSE(meter.isRunning());
    EXPECT_EQ(meter.level(), 0.0f);
}
