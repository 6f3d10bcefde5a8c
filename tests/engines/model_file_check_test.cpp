// Hostile model files: patched copies of the generated test models must be refused
// before any loader sees them, and a loader that crashes does so in a child.
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

#include "engines/model_file_check.h"
#include "engines/model_file_verifier.h"
#include "engines/parakeet_transcription_service.h"
#include "engines_fixture.h"
#include "enhancement/tiny_gguf.h"
#include "support/async.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

qint32 i32At(const QByteArray& b, qsizetype at) { return qFromLittleEndian<qint32>(b.constData() + at); }
void setI32(QByteArray& b, qsizetype at, qint32 v) { qToLittleEndian(v, b.data() + at); }

// Offset of the header of the ggml tensor named `name` (n_dims, name length, type, ne...).
qsizetype tensorHeader(const QByteArray& model, const QByteArray& name) {
    qsizetype at = model.indexOf(name);
    while (at >= 0) {
        for (int dims = 1; dims <= 4; ++dims) {
            const qsizetype start = at - 12 - 4 * dims;
            if (start >= 0 && i32At(model, start) == dims && i32At(model, start + 4) == name.size()) return start;
        }
        at = model.indexOf(name, at + 1);
    }
    ADD_FAILURE() << "no tensor " << name.toStdString();
    return 0;
}

// whisper: magic, 11 header fields, n_mel, n_fft, filters, vocabulary count.
constexpr qsizetype kWhisperFtype = 4 + 10 * 4;
qsizetype whisperVocabCount(const QByteArray& m) {
    const qsizetype filters = 4 + 11 * 4;
    return filters + 8 + qsizetype(i32At(m, filters)) * i32At(m, filters + 4) * 4;
}

struct Hostile {
    const char* what;
    const char* model;  // the generated model it is patched from
    ModelFileKind kind;
    std::function<void(QByteArray&)> patch;
};

}  // namespace

class ModelFileCheck : public EngineTest {
protected:
    QString write(const char* name, const QByteArray& bytes) { return writeFile(QString::fromLatin1(name), bytes); }
};

TEST_F(ModelFileCheck, TheGeneratedModelsPass) {
    EXPECT_EQ(modelFileProblem(testModel("ggml-test-tiny.bin"), ModelFileKind::whisper), std::nullopt);
    EXPECT_EQ(modelFileProblem(testModel("parakeet-test.bin"), ModelFileKind::parakeet), std::nullopt);
    EXPECT_EQ(modelFileProblem(testModel("ggml-silero-test.bin"), ModelFileKind::vad), std::nullopt);
    const QString gguf = QDir::home().filePath(QStringLiteral("tiny.gguf"));
    ASSERT_TRUE(ai::writeTinyLlamaModel(gguf));
    EXPECT_EQ(modelFileProblem(gguf, ModelFileKind::gguf), std::nullopt);
    // A file of another kind is refused by its magic or its header.
    EXPECT_NE(modelFileProblem(gguf, ModelFileKind::whisper), std::nullopt);
    EXPECT_NE(modelFileProblem(testModel("ggml-silero-test.bin"), ModelFileKind::whisper), std::nullopt);
    EXPECT_NE(modelFileProblem(testModel("ggml-test-tiny.bin"), ModelFileKind::vad), std::nullopt);
}

TEST_F(ModelFileCheck, RefusesHostileFilesQuickly) {
    const QByteArray firstWhisper = "encoder.positional_embedding";
    const QByteArray firstVad = "_model.stft.forward_basis_buffer";
    const std::vector<Hostile> cases = {
        {"five dimensions (overflows the loader's stack array)", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [&](QByteArray& m) { setI32(m, tensorHeader(m, firstWhisper), 5); }},
        {"a negative dimension count", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [&](QByteArray& m) { setI32(m, tensorHeader(m, firstWhisper), -1); }},
        {"a huge tensor name length", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [&](QByteArray& m) { setI32(m, tensorHeader(m, firstWhisper) + 4, 0x7fffffff); }},
        {"an unknown tensor type", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [&](QByteArray& m) { setI32(m, tensorHeader(m, firstWhisper) + 8, 99); }},
        {"a tensor larger than the file", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [&](QByteArray& m) { setI32(m, tensorHeader(m, firstWhisper) + 16, 1 << 24); }},
        {"a wrong ftype", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { setI32(m, kWhisperFtype, 77); }},
        {"a zero state size", "ggml-test-tiny.bin", ModelFileKind::whisper, [](QByteArray& m) { setI32(m, 12, 0); }},
        {"a huge text context", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { setI32(m, 24, 1 << 30); }},
        {"a huge vocabulary count", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { setI32(m, whisperVocabCount(m), 0x7fffffff); }},
        {"a huge token length", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { setI32(m, whisperVocabCount(m) + 4, 0x7ffffff0); }},
        {"a truncated file", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { m.truncate(m.size() - 1000); }},
        {"bytes after the last tensor", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { m.append("junk", 4); }},
        {"16 bytes", "ggml-test-tiny.bin", ModelFileKind::whisper, [](QByteArray& m) { m.truncate(16); }},
        {"a header only", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { m.truncate(whisperVocabCount(m)); }},
        {"an HTML page", "ggml-test-tiny.bin", ModelFileKind::whisper,
         [](QByteArray& m) { m = "<!DOCTYPE html><html><body>Sign in</body></html>"; }},
        {"a Parakeet model with five dimensions", "parakeet-test.bin", ModelFileKind::parakeet,
         [](QByteArray& m) { setI32(m, tensorHeader(m, "encoder.pre_encode.out.weight"), 5); }},
        {"a Parakeet model with a huge window", "parakeet-test.bin", ModelFileKind::parakeet,
         [](QByteArray& m) {
             const qsizetype filters = 4 + 15 * 4;
             setI32(m, filters + 8 + qsizetype(i32At(m, filters)) * i32At(m, filters + 4) * 4, 0x7fffffff);
         }},
        {"an 8-byte VAD model", "ggml-silero-test.bin", ModelFileKind::vad, [](QByteArray& m) { m.truncate(8); }},
        {"a VAD model with two encoder layers", "ggml-silero-test.bin", ModelFileKind::vad,
         [](QByteArray& m) { setI32(m, 4 + 4 + 10 + 12 + 8, 2); }},
        {"a VAD model with a huge type name", "ggml-silero-test.bin", ModelFileKind::vad,
         [](QByteArray& m) { setI32(m, 4, 1 << 30); }},
        {"a VAD model with five dimensions", "ggml-silero-test.bin", ModelFileKind::vad,
         [&](QByteArray& m) { setI32(m, tensorHeader(m, firstVad), 5); }},
        {"a VAD model cut inside a tensor", "ggml-silero-test.bin", ModelFileKind::vad,
         [](QByteArray& m) { m.truncate(m.size() / 2); }},
    };
    for (const Hostile& c : cases) {
        QByteArray bytes = readAll(testModel(c.model));
        c.patch(bytes);
        const QString path = write("hostile.bin", bytes);
        EXPECT_NE(modelFileProblem(path, c.kind), std::nullopt) << c.what;
    }
}

TEST_F(ModelFileCheck, RefusesHostileGguf) {
    const QString good = QDir::home().filePath(QStringLiteral("tiny.gguf"));
    ASSERT_TRUE(ai::writeTinyLlamaModel(good));
    const QByteArray model = readAll(good);
    const std::vector<std::pair<const char*, std::function<void(QByteArray&)>>> cases = {
        {"version 9", [](QByteArray& m) { setI32(m, 4, 9); }},
        {"a huge tensor count", [](QByteArray& m) { qToLittleEndian<quint64>(quint64(1) << 40, m.data() + 8); }},
        {"a huge key count", [](QByteArray& m) { qToLittleEndian<quint64>(quint64(1) << 40, m.data() + 16); }},
        {"a huge key length", [](QByteArray& m) { qToLittleEndian<quint64>(quint64(1) << 40, m.data() + 24); }},
        {"cut in its data", [](QByteArray& m) { m.truncate(m.size() - 100); }},
        {"cut in its header", [](QByteArray& m) { m.truncate(200); }},
        {"five dimensions",
         [](QByteArray& m) {
             const qsizetype name = m.indexOf("token_embd.weight");
             setI32(m, name + qsizetype(sizeof "token_embd.weight") - 1, 5);
         }},
    };
    for (const auto& [what, patch] : cases) {
        QByteArray bytes = model;
        patch(bytes);
        EXPECT_NE(modelFileProblem(write("hostile.gguf", bytes), ModelFileKind::gguf), std::nullopt) << what;
    }
}

TEST_F(ModelFileCheck, VerifyLoadsInAChildAndRemembersTheFile) {
    const QString copy = QDir::home().filePath(QStringLiteral("ggml-copy.bin"));
    ASSERT_TRUE(QFile::copy(testModel("ggml-test-tiny.bin"), copy));
    EXPECT_FALSE(ModelFileVerifier::isVerified(copy));
    EXPECT_EQ(await(ModelFileVerifier::verify(copy, ModelFileKind::whisper)), std::nullopt);
    EXPECT_TRUE(ModelFileVerifier::isVerified(copy));
    for (auto [model, kind] : {std::pair{"parakeet-test.bin", ModelFileKind::parakeet},
                               std::pair{"ggml-silero-test.bin", ModelFileKind::vad}})
        EXPECT_EQ(await(ModelFileVerifier::verify(testModel(model), kind)), std::nullopt) << model;

    // A rewritten file is checked again.
    QByteArray bytes = readAll(copy);
    setI32(bytes, tensorHeader(bytes, "encoder.positional_embedding"), 5);
    QFile::remove(copy);
    writeFile(QStringLiteral("ggml-copy.bin"), bytes);
    EXPECT_FALSE(ModelFileVerifier::isVerified(copy));
    EXPECT_NE(await(ModelFileVerifier::verify(copy, ModelFileKind::whisper)), std::nullopt);
}

TEST_F(ModelFileCheck, ALoaderThatCrashesRefusesTheFileInsteadOfTheApp) {
    // The child stands for a loader that aborts on a file the walk let through.
    const QString crasher = writeFile(QStringLiteral("crash.sh"), "#!/bin/sh\nkill -ABRT $$\n");
    QFile::setPermissions(crasher, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString copy = QDir::home().filePath(QStringLiteral("ggml-crash.bin"));
    ASSERT_TRUE(QFile::copy(testModel("ggml-test-tiny.bin"), copy));
    ModelFileVerifier::setProbeProgram(crasher);
    const std::optional<QString> problem = await(ModelFileVerifier::verify(copy, ModelFileKind::whisper));
    ModelFileVerifier::setProbeProgram(QStringLiteral(QUILLSONG_APP_BINARY));
    ASSERT_NE(problem, std::nullopt);
    EXPECT_EQ(*problem, QStringLiteral("its loader crashed on it"));
    EXPECT_FALSE(ModelFileVerifier::isVerified(copy));
}

// A loader that never ends is stopped by its processor time, not by the clock: on a
// loaded machine a slow load still finishes.
TEST_F(ModelFileCheck, ALoaderThatNeverEndsIsStoppedByItsProcessorTime) {
    const QString spinner = writeFile(QStringLiteral("spin.sh"), "#!/bin/sh\nwhile :; do :; done\n");
    QFile::setPermissions(spinner, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString copy = QDir::home().filePath(QStringLiteral("ggml-spin.bin"));
    ASSERT_TRUE(QFile::copy(testModel("ggml-test-tiny.bin"), copy));
    ModelFileVerifier::setProbeProgram(spinner);
    ModelFileVerifier::setProbeCpuSeconds(1);
    const std::optional<QString> problem = await(ModelFileVerifier::verify(copy, ModelFileKind::whisper));
    ModelFileVerifier::setProbeProgram(QStringLiteral(QUILLSONG_APP_BINARY));
    ModelFileVerifier::setProbeCpuSeconds(120);
    EXPECT_EQ(problem, QStringLiteral("loading it did not finish"));
    EXPECT_FALSE(ModelFileVerifier::isVerified(copy));
}

TEST_F(ModelFileCheck, HostileFilesNeverReachTheEngines) {
    QByteArray bytes = readAll(testModel("ggml-test-tiny.bin"));
    setI32(bytes, tensorHeader(bytes, "encoder.positional_embedding"), 5);
    const QString hostile = writeFile(QStringLiteral("ggml-hostile.bin"), bytes);
    EXPECT_EQ(await(WhisperContext::createContext(hostile, std::nullopt)), nullptr);
    // A corrupt VAD model is left out: the model still loads and runs without it.
    const QString vad = writeFile(QStringLiteral("vad.bin"), readAll(testModel("ggml-silero-test.bin")).left(8));
    auto context = await(WhisperContext::createContext(testModel("ggml-test-tiny.bin"), vad));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->vadModelPath(), std::nullopt);
}
