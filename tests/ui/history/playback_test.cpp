#include "history_fixture.h"

#include "support/rigs.h"
#include "support/waits.h"
#include "ui/history/audio_player_manager.h"
#include "ui/history/format_duration.h"
#include "ui/history/waveform_view.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace quillsong::test {
namespace {

TEST(HistoryFormatDuration, Table) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0ms"},       {0.25, "250ms"},  {0.9996, "1000ms"}, {1, "1.0s"},
                 {59.96, "60.0s"}, {60, "1m 0s"},    {125.4, "2m 5s"},   {3725, "62m 5s"},
                 {-0.5, "-500ms"}, {119.6, "2m 0s"}, {NAN, "0ms"}};
    for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), QLatin1String(c.text)) << c.seconds;
    EXPECT_EQ(formatClock(75.9), QStringLiteral("1:15"));
    EXPECT_EQ(formatClock(3600), QStringLiteral("60:00"));
    EXPECT_EQ(formatClock(0.4), QStringLiteral("0:00"));
}

TEST(HistoryWaveform, PeaksPerSliceScaledToTheLoudest) {
    // 400 frames: silence, then a slice at half scale, then one at quarter scale.
    QByteArray pcm(400 * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    s[100] = 16000;
    s[399] = -8000;
    const QVector<float> w = WaveformGenerator::samplesFromPcm(pcm, 1, 200);
    ASSERT_EQ(w.size(), 200);
    EXPECT_FLOAT_EQ(w[50], 1.0f);
    EXPECT_FLOAT_EQ(w[199], 0.5f);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    // Fewer frames than slices: the rest stay 0; silence stays all 0.
    const QVector<float> shortOne = WaveformGenerator::samplesFromPcm(QByteArray(10 * 2, '\0'), 1, 200);
    EXPECT_EQ(shortOne, QVector<float>(200, 0.0f));
    EXPECT_TRUE(WaveformView::isPlayed(0, 200, 0, 5));
    EXPECT_FALSE(WaveformView::isPlayed(1, 200, 0, 5));
    EXPECT_FALSE(WaveformView::isPlayed(0, 200, 0, 0));
}

TEST(HistoryPlayback, PlaysARealRecordingToTheEndAndSeeks) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    QDir().mkpath(AppPaths::recordingsDir());
    const QString path = AppPaths::recordingsDir() + QStringLiteral("/tone.wav");
    // 0.8 s of a 440 Hz tone at 16 kHz.
    QByteArray pcm(12800 * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < 12800; ++i) s[i] = qint16(12000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    ASSERT_TRUE(writeWav(path, pcm));

    AudioPlayerManager player;
    QSignalSpy loaded(&player, &AudioPlayerManager::loaded);
    player.loadAudio(path);
    EXPECT_TRUE(player.isLoadingWaveform());
    ASSERT_TRUE(loaded.wait(kEventWaitMs));
    ASSERT_TRUE(player.hasAudio());
    EXPECT_NEAR(player.duration(), 0.8, 0.01);
    ASSERT_EQ(player.waveformSamples().size(), AudioPlayerManager::waveformSampleCount);
    EXPECT_FLOAT_EQ(*std::max_element(player.waveformSamples().begin(), player.waveformSamples().end()), 1.0f);

    player.seek(0.4);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.4);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentTime() > 0.5; }, kEventWaitMs));
    // The end of the file: paused, back at the start.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, kEventWaitMs));
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);

    // A file that is no audio leaves no player and never plays for long.
    const QString bad = AppPaths::recordingsDir() + QStringLiteral("/bad.wav");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio at all");
    f.close();
    AudioPlayerManager broken;
    QSignalSpy brokenLoaded(&broken, &AudioPlayerManager::loaded);
    broken.loadAudio(bad);
    ASSERT_TRUE(brokenLoaded.wait(kEventWaitMs));
    EXPECT_FALSE(broken.hasAudio());
    EXPECT_FALSE(broken.isLoadingWaveform());
    broken.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !broken.isPlaying(); }, kEventWaitMs));
}

}  // namespace
}  // namespace quillsong::test
