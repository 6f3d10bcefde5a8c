// The PulseAudio rig: the sine microphone delivers a tone, and the pipe microphone
// is silent until speech is fed into it.
#include "support/rigs.h"

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace quillsong::test;

namespace {

// Records `ms` of 16 kHz mono from a source; an empty result carries the reason.
struct Recording {
    std::vector<int16_t> samples;
    std::string error;
};

Recording record(const QString& source, int ms) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 640;
    int err = 0;
    const QByteArray dev = source.toUtf8();
    Recording out;
    pa_simple* s = pa_simple_new(nullptr, "quillsong-tests", PA_STREAM_RECORD, dev.constData(), "rig test", &spec,
                                 nullptr, &attr, &err);
    if (!s) {
        out.error = pa_strerror(err);
        return out;
    }
    out.samples.resize(static_cast<size_t>(16 * ms));
    if (pa_simple_read(s, out.samples.data(), out.samples.size() * sizeof(int16_t), &err) < 0) {
        out.error = pa_strerror(err);
        out.samples.clear();
    }
    pa_simple_free(s);
    return out;
}

double rms(const std::vector<int16_t>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, samples.size());
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

}  // namespace

TEST(PulseRig, SineMicrophoneIsNotSilent) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    const Recording r = record(sineSourceName(), 1000);
    ASSERT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.samples.size(), 16000u);
    EXPECT_GT(rms(r.samples), 1000.0);
}

TEST(PulseRig, PipeMicrophoneCarriesFedSpeechAndSilenceOtherwise) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    // Without a feed the pipe microphone still delivers (silent) audio in real time.
    const Recording quiet = record(pipeSourceName(), 300);
    ASSERT_TRUE(quiet.error.empty()) << quiet.error;
    EXPECT_LT(rms(quiet.samples), 1.0);

    // Long enough to hold the whole phrase whatever the start-up of both processes.
    auto feed = feedPipeMicrophone(QStringLiteral("hello from the test microphone"));
    const Recording spoken = record(pipeSourceName(), 4000);
    ASSERT_TRUE(feed->wait());
    ASSERT_TRUE(spoken.error.empty()) << spoken.error;
    EXPECT_GT(rms(spoken.samples), 300.0);
}

TEST(PulseRig, SpeechWavIsA16kMonoWave) {
    const QString path = qEnvironmentVariable("HOME") + QStringLiteral("/speech.wav");
    ASSERT_TRUE(speechWav(QStringLiteral("one two three"), path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray wav = f.readAll();
    ASSERT_GT(wav.size(), 44 + 16000);  // more than half a second of speech
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1);       // channels
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);  // rate
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);      // bits
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));
}
