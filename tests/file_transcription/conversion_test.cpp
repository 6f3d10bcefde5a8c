// Decoding audio files of several formats into 16 kHz mono samples and writing them
// as the recordings' WAV format.
#include "audio/audio_file_probe.h"
#include "audio/wav_file.h"
#include "file_fixture.h"
#include "engines/wav_reader.h"
#include "file_transcription/audio_processor.h"
#include "history/history_csv_export.h"

#include <QtEndian>

#include <cmath>
#include <fstream>

using namespace quillsong;
using namespace quillsong::test;

namespace {
QByteArray wav16k(const std::vector<qint16>& samples) {
    QByteArray pcm;
    for (qint16 s : samples) {
        char b[2];
        qToLittleEndian(s, b);
        pcm.append(b, 2);
    }
    return pcm;
}
float peakOf(const std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    return peak;
}
std::optional<TranscriptionError> decodeError(const QString& path) {
    try {
        await(AudioProcessor().processAudioFile(path));
    } catch (const TranscriptionError& e) {
        return e;
    }
    return std::nullopt;
}
}  // namespace

TEST(AudioConversion, FormatsDecodeTo16kMonoPeakNormalised) {
    // Three seconds of a quiet tone in each container, 44.1 kHz stereo.
    for (const char* name : {"tone.wav", "tone.flac", "tone.ogg", "tone.aiff"}) {
        SCOPED_TRACE(name);
        const QString path = homeFile(QString::fromLatin1(name));
        ASSERT_TRUE(sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                         QStringLiteral("2"), path, QStringLiteral("synth"), QStringLiteral("3"),
                         QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.3")}));
        const std::vector<float> samples = await(AudioProcessor().processAudioFile(path));
        EXPECT_NEAR(double(samples.size()), 48000.0, 480.0);
        EXPECT_NEAR(peakOf(samples), 1.0f, 1e-6f) << "the loudest sample becomes full scale";
        const std::optional<double> duration = AudioProcessor::mediaDuration(path);
        ASSERT_TRUE(duration);
        EXPECT_NEAR(*duration, 3.0, 0.05);
    }
}

TEST(AudioConversion, DirectPathScalesByPeakAndKeepsSilenceAndEmptiness) {
    std::vector<qint16> quarter(1600);
    for (std::size_t i = 0; i < quarter.size(); ++i) quarter[i] = qint16(i % 2 ? 8192 : -4096);  // peak 0.25
    const QString loud = homeFile(QStringLiteral("quarter.wav"));
    ASSERT_TRUE(writeWav(loud, wav16k(quarter)));
    const std::vector<float> samples = await(AudioProcessor().processAudioFile(loud));
    ASSERT_EQ(samples.size(), quarter.size());
    EXPECT_FLOAT_EQ(samples[1], 1.0f);
    EXPECT_FLOAT_EQ(samples[0], -0.5f);

    const QString silent = homeFile(QStringLiteral("silent.wav"));
    ASSERT_TRUE(writeWav(silent, wav16k(std::vector<qint16>(800, 0))));
    const std::vector<float> zeros = await(AudioProcessor().processAudioFile(silent));
    EXPECT_EQ(zeros.size(), 800u);
    EXPECT_EQ(peakOf(zeros), 0.0f);

    const QString empty = homeFile(QStringLiteral("no-frames.wav"));
    ASSERT_TRUE(writeWav(empty, QByteArray()));
    EXPECT_TRUE(await(AudioProcessor().processAudioFile(empty)).empty());
}

TEST(AudioConversion, UnreadableFilesFailClearly) {
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) % 251);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.wav", QByteArray()},
        {"notes.mp3", QByteArray("These are my notes, not audio.\n").repeated(20)},
        {"noise.flac", noise},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = homeFile(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const std::optional<TranscriptionError> error = decodeError(path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->localizedDescription(), QStringLiteral("The audio file is invalid or corrupted"));
    }
    EXPECT_TRUE(decodeError(homeFile(QStringLiteral("missing.wav"))));
}

TEST(AudioConversion, WavWriterClipsTruncatesAndLeavesNothingOnFailure) {
    const QString path = homeFile(QStringLiteral("out.wav"));
    AudioProcessor::saveSamplesAsWav({1.5f, -1.5f, 0.5f, -0.5f, 1.0f, -1.0f, 0.0f}, path);
    const std::optional<audio::WavInfo> info = audio::readWavInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 16000u);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->bitsPerSample, 16);
    EXPECT_EQ(info->formatTag, 1);
    EXPECT_EQ(info->dataSize, 14u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll().mid(audio::kWavHeaderSize);
    std::vector<qint16> written;
    for (int i = 0; i + 1 < data.size(); i += 2) written.push_back(qFromLittleEndian<qint16>(data.constData() + i));
    EXPECT_EQ(written, (std::vector<qint16>{32767, -32767, 16383, -16383, 32767, -32767, 0}));

    // A folder that is not there: an error, and nothing is created.
    const QString nowhere = homeFile(QStringLiteral("no-such-folder"));
    EXPECT_THROW(AudioProcessor::saveSamplesAsWav(std::vector<float>(16000, 0.1f), nowhere + QStringLiteral("/x.wav")),
                 TranscriptionError);
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

namespace {
// A 16-bit PCM WAV that says `rate` and holds `pcm` (whatever its length).
QByteArray pcmWav(quint32 rate, quint16 channels, const QByteArray& pcm) {
    QByteArray h(44, '\0');
    char* p = h.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + pcm.size(), p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(channels, p + 22);
    qToLittleEndian<quint32>(rate, p + 24);
    qToLittleEndian<quint32>(rate * 2 * channels, p + 28);
    qToLittleEndian<quint16>(2 * channels, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(pcm.size(), p + 40);
    return h + pcm;
}
QString writeHome(const char* name, const QByteArray& bytes) {
    const QString path = homeFile(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}
}  // namespace

TEST(AudioConversion, ARateNoSourceHasIsRefusedBeforeAnythingIsSizedFromIt) {
    const QByteArray pcm = wav16k(std::vector<qint16>(16000, 1000));
    for (quint32 rate : {1u, 100u, 3999u, 4'000'000u}) {
        const std::optional<TranscriptionError> error = decodeError(writeHome("rate.wav", pcmWav(rate, 1, pcm)));
        ASSERT_TRUE(error) << rate;
        EXPECT_EQ(error->localizedDescription(), QStringLiteral("The audio format is not supported")) << rate;
        EXPECT_FALSE(decodeWav(pcmWav(rate, 1, pcm)).ok()) << rate;  // the recordings' reader too
    }
    EXPECT_EQ(await(AudioProcessor().processAudioFile(writeHome("ok.wav", pcmWav(8000, 1, pcm)))).size(), 32000u);
}

TEST(AudioConversion, AWavCutAtAnOddByteKeepsAllItsAudio) {
    std::vector<qint16> samples(8001);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = qint16(8000 * std::sin(double(i) / 10));
    for (quint16 channels : {1, 2}) {
        QByteArray pcm;
        for (qint16 s : samples) pcm += wav16k(std::vector<qint16>(channels, s));
        pcm.append('\x7f');  // the cut
        const std::vector<float> decoded =
            await(AudioProcessor().processAudioFile(writeHome("odd.wav", pcmWav(16000, channels, pcm))));
        EXPECT_EQ(decoded.size(), samples.size()) << channels;
    }
}

namespace {
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// The process's peak resident memory in KiB since the last reset.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
bool resetPeakResident() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }
}  // namespace

TEST(AudioConversion, StreamingConversionWritesWhatTheInMemoryPathWould) {
    // 22.05 kHz stereo, louder every 10,000 frames: each chunk has a peak of its own.
    QByteArray pcm;
    for (int i = 0; i < 50'000; ++i) {
        const qint16 s = qint16((1 + i / 10'000) * 2000 * std::sin(double(i) / 7));
        pcm += wav16k({s, qint16(-s / 2)});
    }
    const QString source = writeHome("steps.wav", pcmWav(22050, 2, pcm));
    for (qint64 chunk : {qint64(10'000), AudioProcessor::kChunkFrames}) {
        SCOPED_TRACE(chunk);
        const QString streamed = homeFile(QStringLiteral("streamed.wav"));
        const QString inMemory = homeFile(QStringLiteral("in-memory.wav"));
        const qint64 frames = AudioProcessor::convertFileToWav(source, streamed, nullptr, chunk);
        const std::vector<float> samples = AudioProcessor::decodeFile(source, nullptr, chunk);
        AudioProcessor::saveSamplesAsWav(samples, inMemory);
        EXPECT_EQ(frames, qint64(samples.size()));
        EXPECT_NEAR(double(frames), 50'000 * 16000.0 / 22050, 64);
        EXPECT_EQ(fileBytes(streamed), fileBytes(inMemory));
    }
    EXPECT_EQ(await(AudioProcessor().convertToWav(source, homeFile(QStringLiteral("async.wav")))),
              AudioProcessor::convertFileToWav(source, homeFile(QStringLiteral("sync.wav"))));
}

TEST(AudioConversion, AFailedStreamingConversionLeavesNothing) {
    const QString notAudio = writeHome("notes.mp3", QByteArray("These are my notes, not audio.\n").repeated(20));
    const QString tone = writeHome("tone.wav", pcmWav(16000, 1, wav16k(std::vector<qint16>(16000, 1000))));
    CancellationToken cancelled;
    cancelled.cancel();
    const struct {
        const char* what;
        QString source, destination;
        CancellationToken token;
        QString message;
    } cases[] = {
        {"no audio",
         notAudio,
         homeFile(QStringLiteral("a.wav")),
         {},
         QStringLiteral("The audio file is invalid or corrupted")},
        {"no folder", tone, homeFile(QStringLiteral("no-such-folder/b.wav")), {}, {}},
        {"cancelled", tone, homeFile(QStringLiteral("c.wav")), cancelled,
         TranscriptionError::cancelled().localizedDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<TranscriptionError> error;
        try {
            await(AudioProcessor().convertToWav(c.source, c.destination, c.token));
        } catch (const TranscriptionError& e) {
            error = e;
        }
        ASSERT_TRUE(error);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error->localizedDescription(), c.message);
        }
        const QFileInfo destination(c.destination);  // nor a temporary file beside it
        EXPECT_EQ(destination.dir().entryList({destination.fileName() + QStringLiteral("*")}, QDir::Files),
                  QStringList());
    }
}

TEST(AudioConversion, ALongFileConvertsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory resident (its quarantine): the peak says nothing here";
#endif
    // Half an hour at 8 kHz: 115 MB as 16 kHz float samples in memory.
    const QString source = homeFile(QStringLiteral("long.wav"));
    constexpr int kSeconds = 30 * 60;
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray second;
        for (int i = 0; i < 8000; ++i) second += wav16k({qint16(6000 * std::sin(double(i) / 5))});
        QByteArray header = pcmWav(8000, 1, {});
        const quint32 dataBytes = quint32(second.size()) * kSeconds;
        qToLittleEndian<quint32>(36 + dataBytes, header.data() + 4);
        qToLittleEndian<quint32>(dataBytes, header.data() + 40);
        f.write(header);
        for (int s = 0; s < kSeconds; ++s) f.write(second);
    }
    ASSERT_TRUE(resetPeakResident());
    const long before = peakResidentKiB();
    const qint64 frames = AudioProcessor::convertFileToWav(source, homeFile(QStringLiteral("long-out.wav")));
    const long grown = peakResidentKiB() - before;
    EXPECT_NEAR(double(frames), kSeconds * 16000.0, 64);
    EXPECT_LT(grown, 24 * 1024) << "KiB more at the peak";
}

// Durations are read back as the same numbers the frame counts give: a recording of
// 220480 frames lasts 13.78 s, and the history export prints it so.
TEST(AudioConversion, DurationsAreExactFramesOverRate) {
    struct Case {
        std::size_t frames;
        const char* text;
    } const cases[] = {{220480, "13.78"}, {16000 * 3, "3.0"}, {1600, "0.1"}, {35280, "2.205"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString path = homeFile(QStringLiteral("frames.wav"));
        ASSERT_TRUE(writeWav(path, wav16k(std::vector<qint16>(c.frames, 0))));
        const double exact = double(c.frames) / 16000.0;
        const std::optional<audio::AudioFileProbe> probe = audio::probeAudioFile(path);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->durationSeconds, exact);
        EXPECT_EQ(AudioProcessor::mediaDuration(path), exact);
        EXPECT_EQ(QuillsongCSVExportService::numberText(probe->durationSeconds), QString::fromLatin1(c.text));
    }
}
