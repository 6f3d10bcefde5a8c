// Shared helpers of the engine tests: the generated test models, WAV fixtures and the
// loopback HTTP server.
#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>
#include <gtest/gtest.h>

#include <vector>

#include "transcription/transcription_service.h"
#include "engines/wav_reader.h"
#include "engines/whisper_context.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "support/loopback_http.h"

namespace quillsong::test {

inline QString testModel(const char* name) {
    const QString path = QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/") + QString::fromLatin1(name);
    if (!QFile::exists(path)) ADD_FAILURE() << path.toStdString() << " is missing: build the test_models target";
    return path;
}
inline QString speechClip() { return testModel("speech-en.wav"); }

inline QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = {}) {
    QByteArray c = QByteArray(id, 4) + le32(declared.value_or(body.size())) + body;
    if (body.size() & 1) c += '\0';
    return c;
}
inline QByteArray fmtChunk(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    const quint16 align = channels * bits / 8;
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}
// A RIFF/WAVE file made of the given chunks.
inline QByteArray riff(const QByteArray& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }
inline QByteArray pcm16(const std::vector<qint16>& samples) {
    QByteArray b;
    for (qint16 s : samples) b += le16(static_cast<quint16>(s));
    return b;
}
inline QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(QDir::homePath()).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A long recording written by the test: the spoken clip and two seconds of silence,
// over and over, for `seconds` (16 kHz mono 16-bit).
inline QString longSpeechWav(const QString& name, int seconds) {
    const WavDecodeResult clip = readWavFile(speechClip());
    if (!clip.ok()) ADD_FAILURE() << clip.error.toStdString();
    QByteArray speech;
    for (float s : clip.samples) speech += le16(static_cast<quint16>(static_cast<qint16>(s * 32767.0f)));
    const QByteArray silence(2 * 2 * 16000, '\0');
    const qsizetype total = qsizetype(seconds) * 2 * 16000;
    QByteArray data;
    data.reserve(total);
    while (data.size() < total) data += speech + silence;
    data.truncate(total);
    return writeFile(name, riff(fmtChunk(1, 1, 16000, 16) + chunk("data", data)));
}

// The error a task ends with, or none. (QCoro's waitFor does not hand a thrown error
// back, so tests catch it inside a coroutine.)
template <typename T>
QCoro::Task<std::optional<TranscriptionError>> errorOf(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (const TranscriptionError& e) {
        co_return e;
    }
    co_return std::nullopt;
}

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        WhisperContext::setMaxThreads(2);
        // Nothing in a test may reach the internet: a missing VAD model is "downloaded"
        // from a closed local port.
        UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"),
                                     QStringLiteral("http://127.0.0.1:9/vad.bin"));
    }
};

}  // namespace quillsong::test
