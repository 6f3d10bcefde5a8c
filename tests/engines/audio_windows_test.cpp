// Long recordings read and transcribed window by window.
#include <gtest/gtest.h>

#include <QBuffer>
#include <cmath>

#include "engines/audio_windows.h"
#include "engines_fixture.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {
// A deterministic signal of `frames` frames in the given format.
QByteArray signal(quint16 tag, quint16 channels, quint32 rate, quint16 bits, int frames) {
    QByteArray data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = 0.6 * std::sin(i * (0.01 + 0.003 * c)) + 0.3 * std::sin(i * 0.37);
            if (tag == 3) {
                const float f = float(v);
                quint32 raw;
                std::memcpy(&raw, &f, 4);
                data += le32(raw);
            } else if (bits == 8) {
                data += char(quint8(128 + v * 127));
            } else {
                data += le16(quint16(qint16(v * 32767)));
            }
        }
    return riff(fmtChunk(tag, channels, rate, bits) + chunk("data", data));
}
}  // namespace

TEST(WavReader, ReadingInWindowsGivesExactlyTheWholeDecode) {
    struct Case {
        const char* what;
        QByteArray file;
    };
    const std::vector<Case> cases = {
        {"16 kHz mono 16-bit", signal(1, 1, 16000, 16, 50000)},
        {"44.1 kHz stereo 16-bit", signal(1, 2, 44100, 16, 100000)},
        {"8 kHz mono 8-bit", signal(1, 1, 8000, 8, 30000)},
        {"48 kHz stereo float", signal(3, 2, 48000, 32, 70000)},
    };
    for (const Case& c : cases) {
        const WavDecodeResult whole = decodeWav(c.file);
        ASSERT_TRUE(whole.ok()) << c.what << ": " << whole.error.toStdString();
        QBuffer device;
        device.setData(c.file);
        device.open(QIODevice::ReadOnly);
        WavReader reader;
        ASSERT_EQ(reader.open(&device), QString()) << c.what;
        EXPECT_EQ(reader.sampleCount(), qint64(whole.samples.size())) << c.what;
        std::vector<float> pieces;
        while (reader.samplesLeft() > 0) ASSERT_TRUE(reader.read(pieces, 777)) << c.what;
        EXPECT_TRUE(reader.read(pieces, 100));  // past the end: nothing more
        EXPECT_EQ(pieces, whole.samples) << c.what;
    }
}

class LongAudio : public EngineTest {
protected:
    // Nine minutes: two full windows and the rest.
    QString path = longSpeechWav(QStringLiteral("long.wav"), 9 * 60);
};

TEST_F(LongAudio, WindowsAreCutInQuietPlacesAndTogetherAreTheWholeFileInOrder) {
    const WavDecodeResult whole = readWavFile(path);
    ASSERT_TRUE(whole.ok());
    const AudioWindowSizes sizes;
    WavReader reader;
    ASSERT_EQ(reader.open(path), QString());
    AudioWindows windows(reader, sizes);
    std::vector<float> joined;
    std::vector<float> window;
    int count = 0;
    while (windows.next(window) && !window.empty()) {
        ++count;
        EXPECT_LE(qint64(window.size()), sizes.window);
        if (reader.samplesLeft() > 0) {
            EXPECT_GE(qint64(window.size()), sizes.window - sizes.search);
            // The cut goes through silence: no speech is split.
            const size_t cut = joined.size() + window.size();
            for (size_t i = cut - size_t(sizes.quiet / 2); i < cut + size_t(sizes.quiet / 2); ++i)
                ASSERT_EQ(whole.samples[i], 0.0f) << "window " << count << " cut at " << cut;
        }
        joined.insert(joined.end(), window.begin(), window.end());
    }
    EXPECT_EQ(reader.error(), QString());
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(joined == whole.samples);
}

namespace {
WindowedTranscript transcribe(const QString& path, const WindowTranscriber& run, const CancellationToken& token = {}) {
    WavReader reader;
    WindowedTranscript result;
    result.fileError = reader.open(path);
    return result.fileError.isEmpty() ? transcribeWindows(reader, run, token) : result;
}
}  // namespace

TEST_F(LongAudio, TextsOfTheWindowsAreJoinedInOrderWithOneSpace) {
    QStringList lengths;
    int runs = 0;
    auto run = [&](std::vector<float> samples) -> std::optional<QString> {
        ++runs;
        lengths << QString::number(samples.size());
        // Whisper's texts start with a space, others do not: either way one space between.
        return runs % 2 ? QStringLiteral(" %1 samples.").arg(samples.size())
                        : QStringLiteral("%1 samples.").arg(samples.size());
    };
    const WindowedTranscript long_ = transcribe(path, run);
    EXPECT_EQ(long_.windows, 3);
    EXPECT_EQ(long_.fileError, QString());
    qint64 total = 0;
    for (const QString& n : lengths) total += n.toLongLong();
    EXPECT_EQ(total, 9 * 60 * 16000);
    EXPECT_EQ(long_.text, QLatin1Char(' ') + lengths.join(QStringLiteral(" samples. ")) + QStringLiteral(" samples."));

    // A dictation goes in one pass and its text comes back as it is.
    runs = 0;
    auto verbatim = [&](std::vector<float> samples) -> std::optional<QString> {
        ++runs;
        return QStringLiteral("  %1  ").arg(samples.size());
    };
    const WindowedTranscript clip = transcribe(speechClip(), verbatim);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clip.text, QStringLiteral("  %1  ").arg(readWavFile(speechClip()).samples.size()));
}

TEST_F(LongAudio, CancelAndFailureEndTheRun) {
    CancellationToken token;
    int runs = 0;
    auto cancelling = [&](std::vector<float>) -> std::optional<QString> {
        ++runs;
        token.cancel();
        return QStringLiteral("text");
    };
    EXPECT_EQ(transcribe(path, cancelling, token).text, std::nullopt);
    EXPECT_EQ(runs, 1);

    runs = 0;
    auto failing = [&](std::vector<float>) -> std::optional<QString> {
        ++runs;
        return std::nullopt;
    };
    EXPECT_EQ(transcribe(path, failing).text, std::nullopt);
    EXPECT_EQ(runs, 1);  // no run after a failed one
}
