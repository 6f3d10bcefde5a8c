#include <gtest/gtest.h>

#include "engines/wav_reader.h"
#include "engines_fixture.h"

#include <QBuffer>

using namespace quillsong;
using namespace quillsong::test;

TEST(WavReader, CanonicalPcmSamplesMapToUnitRange) {
    const auto result = decodeWav(riff(fmtChunk(1, 1, 16000, 16) + chunk("data", pcm16({32767, -32768, 0, 16384}))));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(result.samples.size(), 4u);
    EXPECT_FLOAT_EQ(result.samples[0], 1.0f);
    EXPECT_FLOAT_EQ(result.samples[1], -1.0f);  // clamped, not -1.00003
    EXPECT_FLOAT_EQ(result.samples[2], 0.0f);
    EXPECT_NEAR(result.samples[3], 0.5f, 1e-4);
}

TEST(WavReader, ChunkLayouts) {
    struct Case {
        const char* what;
        QByteArray file;
        size_t samples;
    };
    const QByteArray fmt = fmtChunk(1, 1, 16000, 16);
    const QByteArray list = chunk("LIST", QByteArray("INFOISFT\x05\0\0\0Lavf\0", 17));  // odd size: padded
    const std::vector<Case> cases = {
        {"extra chunks before data are skipped",
         riff(fmt + list + chunk("fact", le32(3)) + chunk("data", pcm16({100, 200, 300}))), 3},
        {"header only (44 bytes)", riff(fmt + chunk("data", {})), 0},
        {"odd trailing byte ignored", riff(fmt + chunk("data", pcm16({1, 2}) + "x")), 2},
        {"data longer than declared in a cut recording", riff(fmt) + "data" + le32(0xFFFFFFFF) + pcm16({5, 6, 7}), 3},
        {"declared size smaller than the file", riff(fmt + chunk("data", pcm16({5, 6, 7}), 4)), 2},
    };
    for (const Case& c : cases) {
        const auto result = decodeWav(c.file);
        EXPECT_TRUE(result.ok()) << c.what << ": " << result.error.toStdString();
        EXPECT_EQ(result.samples.size(), c.samples) << c.what;
    }
    // The LIST chunk's bytes must not turn into samples.
    const auto withList = decodeWav(riff(fmt + list + chunk("data", pcm16({100}))));
    ASSERT_EQ(withList.samples.size(), 1u);
    EXPECT_NEAR(withList.samples[0], 100 / 32767.0f, 1e-6);
}

TEST(WavReader, RejectsWhatIsNoUsableWav) {
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"not RIFF", QByteArray(100, 'a')},
        {"empty", QByteArray()},
        {"no data chunk", riff(fmtChunk(1, 1, 16000, 16))},
        {"data before fmt", riff(chunk("data", pcm16({1})) + fmtChunk(1, 1, 16000, 16))},
        {"compressed format", riff(fmtChunk(0x55, 1, 16000, 16) + chunk("data", pcm16({1})))},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(decodeWav(bytes).ok()) << what;
    EXPECT_FALSE(readWavFile(QStringLiteral("/nonexistent/file.wav")).ok());
}

TEST(WavReader, ConvertsOtherRatesAndChannels) {
    // 48 kHz stereo float: channels averaged, rate divided by three.
    QByteArray data;
    for (int i = 0; i < 4800; ++i) {
        const float left = 0.5f, right = -0.1f;
        quint32 l, r;
        std::memcpy(&l, &left, 4);
        std::memcpy(&r, &right, 4);
        data += le32(l) + le32(r);
    }
    const auto result = decodeWav(riff(fmtChunk(3, 2, 48000, 32) + chunk("data", data)));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.samples.size(), 1600u);
    EXPECT_NEAR(result.samples[800], 0.2f, 1e-5);
    // 8 kHz 8-bit mono is upsampled.
    const auto low = decodeWav(riff(fmtChunk(1, 1, 8000, 8) + chunk("data", QByteArray(800, char(128)))));
    ASSERT_TRUE(low.ok());
    EXPECT_EQ(low.samples.size(), 1600u);
    EXPECT_FLOAT_EQ(low.samples[10], 0.0f);
}

TEST(WavReader, ReadsInPiecesAcrossBlocksAsInOneGo) {
    // Longer than two of the reader's blocks, read in pieces that straddle them.
    std::vector<qint16> ramp(40000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = qint16(int(i % 65536) - 32768);
    QByteArray bytes = riff(fmtChunk(1, 1, 16000, 16) + chunk("data", pcm16(ramp)));
    const auto whole = decodeWav(bytes);
    ASSERT_TRUE(whole.ok()) << whole.error.toStdString();
    ASSERT_EQ(whole.samples.size(), ramp.size());
    size_t wrong = 0;
    for (size_t i = 0; i < ramp.size(); ++i)
        wrong += whole.samples[i] != std::max(-1.0f, float(ramp[i]) / 32767.0f) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);

    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    WavReader reader;
    ASSERT_TRUE(reader.open(&buffer).isEmpty());
    std::vector<float> pieces;
    while (reader.samplesLeft() > 0) ASSERT_TRUE(reader.read(pieces, 7001)) << reader.error().toStdString();
    EXPECT_EQ(pieces, whole.samples);
}
