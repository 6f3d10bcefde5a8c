// Saves a picture of each overlay in each recording state (and with each popover
// open) under build/screenshots/ for reviewers, and checks the pictures are drawn.
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder_fakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {

const QString kFolder = QStringLiteral(QUILLSONG_SOURCE_DIR "/build/screenshots");

// The panel's picture over a grey backdrop, so the transparent parts show.
QImage picture(QWidget* window) {
    const QPixmap grabbed = window->grab();
    QImage image(grabbed.size(), QImage::Format_ARGB32);
    image.fill(QColor(120, 120, 130));
    QPainter p(&image);
    p.drawPixmap(0, 0, grabbed);
    return image;
}

bool save(const QImage& image, const QString& name) {
    QDir().mkpath(kFolder);
    return image.save(kFolder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

int blackPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 10) ++n;
    return n;
}

struct StateName {
    RecordingState state;
    const char* name;
} const kStates[] = {
    {RecordingState::idle, "idle"},           {RecordingState::starting, "starting"},
    {RecordingState::recording, "recording"}, {RecordingState::transcribing, "transcribing"},
    {RecordingState::enhancing, "enhancing"}, {RecordingState::busy, "busy"},
};

void fill(FakeRecorderController& c) {
    c.meter = {0.8, 0.9};
    c.enhancementEnabled = true;
    RecorderPreset def = preset(QStringLiteral("Default"), QStringLiteral("sparkles"), true, false,
                                QStringLiteral("Cleans up the dictation"));
    def.id = kDefaultPresetId;
    c.presets = {def, preset(QStringLiteral("Email"), QStringLiteral("🚀"), false, false, QStringLiteral("A mail")),
                 preset(QStringLiteral("Chat"), QStringLiteral("checkmark.seal.fill"))};
    c.selectedId = kDefaultPresetId;
    c.modes = {{QStringLiteral("w"), QStringLiteral("Writing"), QStringLiteral("✍")},
               {QStringLiteral("c"), QStringLiteral("Coding"), QString()}};
}

template <typename Manager>
void shoot(const char* overlay) {
    for (const StateName& s : kStates) {
        FakeRecorderController controller;
        fill(controller);
        controller.state = s.state;
        if (s.state == RecordingState::recording) controller.partial = QStringLiteral("and the newest words");
        FakeClock clock;
        clock.setNow(1'700'000'000.1);
        Manager manager(&controller, clock);
        manager.show();
        QTest::qWait(150);  // the transcript row polls every 0.1 s
        const QImage image = picture(manager.panel());
        EXPECT_GT(blackPixels(image), 500) << overlay << " " << s.name;
        EXPECT_TRUE(save(image, QStringLiteral("%1-%2").arg(QLatin1String(overlay), QLatin1String(s.name))));
    }
}

}  // namespace

TEST(RecorderScreenshots, EachOverlayInEachState) {
    shoot<MiniWindowManager>("mini");
    shoot<NotchWindowManager>("notch");
}

TEST(RecorderScreenshots, Popovers) {
    FakeRecorderController controller;
    fill(controller);
    FakeClock clock;
    MiniWindowManager manager(&controller, clock);
    manager.show();
    auto* prompt = manager.panel()->findChild<RecorderPromptButton*>();
    auto* power = manager.panel()->findChild<RecorderPowerModeButton*>();
    hoverEnter(prompt);
    ASSERT_NE(prompt->popover(), nullptr);
    EXPECT_TRUE(save(picture(prompt->popover()), QStringLiteral("popover-enhancement")));
    hoverLeave(prompt);
    hoverEnter(power);
    ASSERT_NE(power->popover(), nullptr);
    EXPECT_TRUE(save(picture(power->popover()), QStringLiteral("popover-power-mode")));
}
