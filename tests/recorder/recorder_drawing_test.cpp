// Numbers behind the overlays' drawing: level bar heights, the dot animation, the
// status scale and the notch outline.
#include "recorder/notch_recorder.h"
#include "recorder/visualizers.h"

#include <gtest/gtest.h>

#include <QRegion>

#include <cmath>

using namespace quillsong;

namespace {
// A time at which bar `i`'s wave is at its crest (sin = 1).
double crest(int i) { return (M_PI / 2 - 0.4 * i) / 8.0 + 2 * M_PI; }
}  // namespace

TEST(LevelBars, HeightFollowsLevelWaveAndWeight) {
    struct Case {
        int bar;
        double time;
        double level;
        bool active;
        double height;
    } cases[] = {
        {7, crest(7), 0.0, true, 4.0},                             // silence: the static height
        {7, crest(7), -0.5, true, 4.0},                            // below 0 counts as 0
        {7, crest(7), 1.0, false, 4.0},                            // inactive
        {0, crest(0), 1.0, true, 4 + 24 * (1 - 0.4 * 7.5 / 7)},    // weight 0.571
        {14, crest(14), 1.0, true, 4 + 24 * (1 - 0.4 * 6.5 / 7)},  // weight 0.629
        {7, crest(7), 1.0, true, 4 + 24 * (1 - 0.4 * 0.5 / 7)},    // weight 0.971
        {8, crest(8), 1.0, true, 4 + 24 * (1 - 0.4 * 0.5 / 7)},
        {8, crest(8), 3.0, true, 4 + 24 * (1 - 0.4 * 0.5 / 7)},  // above 1 counts as 1
        {7, crest(7), 0.5, true, 4 + 24 * std::pow(0.5, 0.7) * (1 - 0.4 * 0.5 / 7)},
        {7, crest(7) + M_PI / 8, 1.0, true, 4.0},  // trough: the wave is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.bar << " level " << c.level);
        EXPECT_NEAR(LevelBars::barHeight(c.bar, c.time, c.level, c.active), c.height, 1e-9);
    }
    // Never taller than about 27.3 px at any time.
    double tallest = 0;
    for (int step = 0; step < 1000; ++step)
        for (int i = 0; i < LevelBars::barCount; ++i)
            tallest = std::max(tallest, LevelBars::barHeight(i, step * 0.001, 1.0, true));
    EXPECT_LT(tallest, 27.32);
    EXPECT_GT(tallest, 27.2);
    EXPECT_DOUBLE_EQ(LevelBars::rowWidth(), 73);
}

TEST(ProgressAnimation, DotsRunAcrossThenGoDark) {
    int dot = 0;
    QList<int> seen{dot};
    for (int i = 0; i < 8; ++i) seen << (dot = nextProgressDot(dot));
    EXPECT_EQ(seen, (QList<int>{0, 1, 2, 3, 4, 5, -1, 0, 1}));
}

TEST(RecorderStatus, MenuBarHeightScalesTheBars) {
    EXPECT_DOUBLE_EQ(statusScale(std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(statusScale(24), 0.64);
    EXPECT_DOUBLE_EQ(statusScale(33), 1.0);
    EXPECT_DOUBLE_EQ(statusScale(40), 1.0);
}

TEST(NotchShape, OutlineIsTheAsymmetricBand) {
    using S = NotchPathStep;
    struct Case {
        QRectF rect;
        QList<NotchPathStep> steps;
    } cases[] = {
        {QRectF(0, 0, 300, 40),
         {{S::move, {0, 0}, {}},
          {S::quad, {6, 6}, {6, 0}},
          {S::line, {6, 30}, {}},
          {S::quad, {16, 40}, {6, 40}},
          {S::line, {284, 40}, {}},
          {S::quad, {294, 30}, {294, 40}},
          {S::line, {294, 10}, {}},
          {S::quad, {300, 0}, {294, 0}},
          {S::line, {0, 0}, {}}}},
        // The first curve ends at y = t, above a rectangle that starts lower.
        {QRectF(0, 20, 300, 40),
         {{S::move, {0, 20}, {}},
          {S::quad, {6, 6}, {6, 20}},
          {S::line, {6, 50}, {}},
          {S::quad, {16, 60}, {6, 60}},
          {S::line, {284, 60}, {}},
          {S::quad, {294, 50}, {294, 60}},
          {S::line, {294, 30}, {}},
          {S::quad, {300, 20}, {294, 20}},
          {S::line, {0, 20}, {}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(notchShapeSteps(c.rect, 6, 10), c.steps) << "rect y " << c.rect.y();

    // Without radii the outline is the plain rectangle.
    const QPainterPath plain = notchShapePath(QRectF(0, 0, 300, 40), 0, 0);
    EXPECT_EQ(QRegion(plain.toFillPolygon().toPolygon()), QRegion(0, 0, 300, 40));
}
