// The feedback sounds' decoder and the audio file probe: a canonical 16-bit PCM WAV is
// read without FFmpeg and must give what FFmpeg gives for the same audio (here in a WAV
// with an extra chunk, which only FFmpeg reads).
#include "audio/audio_file_probe.h"
#include "audio/sound_decoder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

using namespace quillsong::audio;

namespace {

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A 16-bit PCM WAV; `extraChunk` puts a LIST chunk before "data", so the header is
// not the canonical 44 bytes.
QByteArray soundWav(const QByteArray& pcm, int rate, int channels, bool extraChunk) {
    QByteArray fmt = le16(1) + le16(quint16(channels)) + le32(quint32(rate)) + le32(quint32(rate * channels * 2)) +
                     le16(quint16(channels * 2)) + le16(16);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(16) + fmt;
    if (extraChunk) body += QByteArray("LIST") + le32(4) + QByteArray("INFO");
    body += QByteArray("data") + le32(quint32(pcm.size())) + pcm;
    return "RIFF" + le32(quint32(body.size())) + body;
}

QByteArray tonePcm(int frames, int channels) {
    QByteArray pcm;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) pcm += le16(quint16(qint16(std::lround(8000 * std::sin(0.05 * i + c)))));
    return pcm;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return file.fileName();
}

}  // namespace

TEST(SoundDecoder, CanonicalWavReadsAsFFmpegDecodesIt) {
    const struct {
        int rate, channels, frames;
        double maxSeconds;
    } cases[] = {{16000, 1, 4000, 30.0}, {44100, 2, 8820, 30.0}, {48000, 2, 48000, 0.5}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, max " << c.maxSeconds);
        const QByteArray pcm = tonePcm(c.frames, c.channels);
        const QString canonical =
            writeFile(dir, QStringLiteral("canonical.wav"), soundWav(pcm, c.rate, c.channels, false));
        const QString chunked = writeFile(dir, QStringLiteral("chunked.wav"), soundWav(pcm, c.rate, c.channels, true));
        const auto direct = decodeSound(canonical, c.maxSeconds);
        const auto decoded = decodeSound(chunked, c.maxSeconds);
        ASSERT_TRUE(direct && decoded);
        EXPECT_EQ(direct->sampleRate, decoded->sampleRate);
        EXPECT_EQ(direct->channels, decoded->channels);
        const qsizetype limit = qsizetype(c.maxSeconds * c.rate) * 2 * c.channels;
        EXPECT_EQ(direct->samples, pcm.left(limit));
        // FFmpeg stops at a packet's end past the limit: the same audio up to there.
        EXPECT_EQ(direct->samples, decoded->samples.left(direct->samples.size()));
        EXPECT_GE(decoded->samples.size(), direct->samples.size());
    }
}

TEST(SoundDecoder, BrokenOrMissingFilesGiveNothing) {
    QTemporaryDir dir;
    const QByteArray wav = soundWav(tonePcm(100, 1), 16000, 1, false);
    EXPECT_FALSE(decodeSound(writeFile(dir, QStringLiteral("cut.wav"), wav.left(30))));
    EXPECT_FALSE(decodeSound(writeFile(dir, QStringLiteral("empty.wav"), soundWav({}, 16000, 1, false))));
    EXPECT_FALSE(decodeSound(dir.filePath(QStringLiteral("missing.wav"))));
}

TEST(AudioFileProbe, ExactPcmWavMeasuresAsFFmpegMeasuresIt) {
    const struct {
        int rate, channels, frames;
    } cases[] = {{16000, 1, 16000}, {16000, 1, 1}, {16000, 1, 220480}, {44100, 2, 8821}, {48000, 2, 48000}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames");
        const QByteArray pcm = tonePcm(c.frames, c.channels);
        const auto exact =
            probeAudioFile(writeFile(dir, QStringLiteral("exact.wav"), soundWav(pcm, c.rate, c.channels, false)));
        const auto ffmpeg =
            probeAudioFile(writeFile(dir, QStringLiteral("chunked.wav"), soundWav(pcm, c.rate, c.channels, true)));
        ASSERT_TRUE(exact && ffmpeg);
        EXPECT_DOUBLE_EQ(exact->durationSeconds, ffmpeg->durationSeconds);
        EXPECT_DOUBLE_EQ(exact->durationSeconds, double(c.frames) / c.rate);
        EXPECT_TRUE(exact->decodable);
        EXPECT_TRUE(ffmpeg->decodable);
    }
}

// Files whose header does not count exactly what they hold are FFmpeg's to read: a
// recording cut by a crash before its sizes were rewritten still has a duration, and a
// header without samples is no audio.
TEST(AudioFileProbe, WavWhoseHeaderDisagreesWithTheFileIsLeftToFFmpeg) {
    QTemporaryDir dir;
    const QByteArray pcm = tonePcm(16000, 1);
    const QByteArray wav = soundWav(pcm, 16000, 1, false);
    const auto cut = probeAudioFile(writeFile(dir, QStringLiteral("cut.wav"), wav.left(44 + 8000)));
    ASSERT_TRUE(cut);
    EXPECT_GT(cut->durationSeconds, 0.0);
    EXPECT_TRUE(cut->decodable);
    const auto empty = probeAudioFile(writeFile(dir, QStringLiteral("empty.wav"), soundWav({}, 16000, 1, false)));
    EXPECT_TRUE(!empty || !empty->decodable);
}
