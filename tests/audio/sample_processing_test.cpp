/*
 * Checks the audio sample arithmetic and the WAV writer, reader and repair against worked numbers.
 * The SampleMath tests feed small tables or generated tones to free functions, and stream a tone
 * through PcmConverter block by block with a flush at the end. The WavFile tests write through
 * WavWriter and read the header back with readWavInfo, so sizes are checked as they stand on disk.
 * No state is shared between tests.
 */
#include "audio/sample_processing.h"
#include "audio/wav_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <numbers>

using namespace quillsong::audio;

// The scale is 32767 and the fraction is cut off towards zero: 0.5 gives 16383.5 and so 16383.
// Limiting comes after scaling, which is why -1.0 gives -32767 while -1.5 reaches -32768. NaN has
// to land on a defined value, here the upper limit.
TEST(SampleMath, QuantizeTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},       {1.0f, 32767}, {-1.0f, -32767}, {1.5f, 32767},
        {-1.5f, -32768}, {0.5f, 16383}, {-0.5f, -16383}, {nan, 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(quantizeSample(c.in), c.out) << "input " << c.in;
}

TEST(SampleMath, NormalizedLevelTable) {
    // The level is linear from -60 dB to 0 dB and clamped outside: -6 dB gives (60 - 6) / 60 =
    // 0.9.
    const struct {
        double db, level;
    } cases[] = {
        {-160.0, 0.0}, {-120.0, 0.0}, {-60.0, 0.0}, {-30.0, 0.5}, {-6.0, 0.9}, {0.0, 1.0}, {3.0, 1.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(normalizedLevel(c.db), c.level) << c.db << " dB";
}

TEST(SampleMath, SmoothingConvergesFromZero) {
    float value = 0.0f;
    value = smoothLevel(value, 0.5f);
    EXPECT_FLOAT_EQ(value, 0.2f);  // 0.4 of the input after one tick
    // With 0.4 of the gap closed per tick, 61 ticks leave 0.5 * 0.6^61, about 1.5e-14, so the
    // tolerance only has to absorb float rounding.
    for (int i = 0; i < 60; ++i) value = smoothLevel(value, 0.5f);
    EXPECT_NEAR(value, 0.5f, 1e-6);
}

TEST(SampleMath, MeterBlockTable) {
    // An empty block gives no level at all, unlike a silent one, which reports the -120 dB floor
    // instead of the logarithm of zero.
    EXPECT_FALSE(meterBlock(nullptr, 0));
    const std::vector<float> silence(1024, 0.0f);
    auto level = meterBlock(silence.data(), silence.size());
    ASSERT_TRUE(level);
    EXPECT_FLOAT_EQ(level->averageDb, -120.0f);
    EXPECT_FLOAT_EQ(level->peakDb, -120.0f);

    // Full-scale square wave: RMS and peak both 0 dB; half-scale sine: -9 dB RMS, -6 dB peak.
    std::vector<float> square(1024);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i % 2) ? 1.0f : -1.0f;
    level = meterBlock(square.data(), square.size());
    EXPECT_NEAR(level->averageDb, 0.0, 1e-4);
    EXPECT_NEAR(level->peakDb, 0.0, 1e-4);
    // 4800 samples hold ten whole periods of 100 Hz at 48000 Hz, so no partial period skews the
    // RMS, and sample 120 falls on the crest.
    std::vector<float> sine(4800);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * std::sin(2 * std::numbers::pi * 100 * i / 48000.0);
    level = meterBlock(sine.data(), sine.size());
    EXPECT_NEAR(level->averageDb, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.01);
    EXPECT_NEAR(level->peakDb, 20 * std::log10(0.5), 0.01);
}

TEST(SampleMath, MixToMonoAveragesChannels) {
    // Three interleaved left and right pairs; the last gives (0.25 + 0.75) / 2 = 0.5.
    const float stereo[] = {1.0f, 0.0f, -0.5f, -0.5f, 0.25f, 0.75f};
    float mono[3];
    mixToMono(stereo, 3, 2, mono);
    EXPECT_FLOAT_EQ(mono[0], 0.5f);
    EXPECT_FLOAT_EQ(mono[1], -0.5f);
    EXPECT_FLOAT_EQ(mono[2], 0.5f);
}

// Many small blocks of a steady tone: the converted stream is as long as the
// input's real time (no samples lost at block boundaries) and has no clicks.
TEST(SampleMath, ConverterKeepsLengthAndContinuityAcrossBlocks) {
    const struct {
        int rate, channels, block;
    } cases[] = {
        {48000, 2, 480}, {44100, 2, 441}, {44100, 1, 512}, {16000, 1, 160}, {8000, 1, 80}, {48000, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, block " << c.block);
        PcmConverter converter(c.rate, c.channels);
        ASSERT_TRUE(converter.isValid());
        const int seconds = 2;
        const int totalFrames = c.rate * seconds;
        std::vector<float> block(size_t(c.block * c.channels));
        QByteArray pcm, all;
        long frame = 0;
        while (frame < totalFrames) {
            // The phase runs on from the frame count, so the input has no seam of its own, and
            // equal channels keep the tone unchanged when mixed to mono.
            for (int i = 0; i < c.block; ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    block[size_t(i * c.channels + ch)] =
                        0.5f * float(std::sin(2 * std::numbers::pi * 200.0 * double(frame + i) / c.rate));
            // Each call must replace the contents of pcm; if it appended, earlier output would be
            // added to the total again and the length check would fail.
            converter.process(block.data(), size_t(c.block), pcm);
            all += pcm;
            frame += c.block;
        }
        // Has to follow the last block and precede the length check, so that samples still held in
        // the converter are counted.
        converter.flush(pcm);
        all += pcm;
        const long samples = all.size() / 2;
        // Uses the frames really fed, not totalFrames: blocks of 512 at 44100 Hz overshoot 88200
        // and end at 88576.
        EXPECT_NEAR(double(samples), 16000.0 * double(frame) / c.rate, 2.0);
        // A 200 Hz tone at half scale moves at most 0.5*2*pi*200/16000 = 0.039 per sample;
        // a seam at a block boundary would jump much further.
        const auto* s = reinterpret_cast<const qint16*>(all.constData());
        int worst = 0;
        // Leaves out 40 samples at each end, where the tone starts and stops, so only the steady
        // part is judged.
        for (long i = 40; i + 40 < samples; ++i) worst = std::max(worst, std::abs(s[i] - s[i - 1]));
        EXPECT_LT(worst, int(0.045 * 32767));
    }
}

TEST(WavFile, HeaderFollowsDataAndRepairsInterruptedFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    WavWriter writer;
    ASSERT_TRUE(writer.open(path));
    auto info = readWavInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileSize, 44);
    EXPECT_EQ(info->sampleRate, 16000u);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->bitsPerSample, 16);
    EXPECT_EQ(info->formatTag, 1);
    EXPECT_EQ(info->dataSize, 0u);

    // With no interval to wait out, the append below rewrites the header at once.
    writer.setHeaderInterval(std::chrono::milliseconds(0));
    const QByteArray pcm(3200, '\x01');
    ASSERT_TRUE(writer.append(pcm.constData(), pcm.size()));
    info = readWavInfo(path);  // still open: the header already tells the size
    EXPECT_EQ(info->dataSize, 3200u);
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 3200 + 36.
    EXPECT_EQ(info->riffSize, 3236u);
    ASSERT_TRUE(writer.close());

    // A file that was cut off before its header was written again.
    const QString crashed = dir.filePath(QStringLiteral("b.wav"));
    {
        // The inner scope destroys the writer before the file is opened again, leaving a header
        // that counts no data.
        WavWriter w;
        ASSERT_TRUE(w.open(crashed));
    }
    QFile f(crashed);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(1001, '\x02'));  // 500 samples and a torn byte
    f.close();
    // Only b.wav counts as repaired, since the header of a.wav already matches its data.
    EXPECT_EQ(repairInterruptedRecordings(dir.path()), 1);
    info = readWavInfo(crashed);
    // 1001 bytes round down to whole 16-bit samples, so the torn byte is not counted.
    EXPECT_EQ(info->dataSize, 1000u);
    EXPECT_EQ(info->riffSize, 1036u);
    EXPECT_FALSE(repairWavHeader(path));  // already consistent
    EXPECT_FALSE(repairWavHeader(dir.filePath(QStringLiteral("missing.wav"))));
}

TEST(WavFile, WriteFailureIsReported) {
    // /dev/full accepts the open and fails every write with ENOSPC.
    WavWriter writer;
    // Opening already writes a header, so a full device shows up here and not at the first append.
    EXPECT_FALSE(writer.open(QStringLiteral("/dev/full")));
    EXPECT_FALSE(writer.errorString().isEmpty());
    EXPECT_FALSE(writer.append("ab", 2));
}
