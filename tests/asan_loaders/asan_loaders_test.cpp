// whisper.cpp's loaders built with AddressSanitizer (the engines themselves are built
// without it): the generated models, which the model check lets through, load
// cleanly, while a file it refuses really does overflow the loader.
#include <gtest/gtest.h>
#include <whisper.h>

#include <QByteArray>
#include <QFile>
#include <QCoreApplication>
#include <QDir>
#include <QtEndian>

#include "engines/model_file_check.h"

using namespace quillsong;

namespace {

QString model(const char* name) { return QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/") + QString::fromLatin1(name); }

void quiet(ggml_log_level, const char*, void*) {}

bool whisperLoads(const QString& path) {
    whisper_log_set(quiet, nullptr);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(QFile::encodeName(path).constData(), params);
    if (context) whisper_free(context);
    return context != nullptr;
}

bool vadLoads(const QString& path) {
    whisper_log_set(quiet, nullptr);
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.use_gpu = false;
    whisper_vad_context* context = whisper_vad_init_from_file_with_params(QFile::encodeName(path).constData(), params);
    if (context) whisper_vad_free(context);
    return context != nullptr;
}

// A copy of the test model whose first tensor says it has five dimensions.
QString fiveDimensions() {
    QFile source(model("ggml-test-tiny.bin"));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const QByteArray name = "encoder.positional_embedding";
    const qsizetype header = bytes.indexOf(name) - 12 - 2 * 4;  // a 2-D tensor
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + header), 2);
    qToLittleEndian<qint32>(5, bytes.data() + header);
    const QString path =
        QStringLiteral("%1/five-dims-%2.bin").arg(QDir::tempPath()).arg(QCoreApplication::applicationPid());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return path;
}

}  // namespace

TEST(AsanLoaders, WhatTheCheckLetsThroughLoadsCleanly) {
    ASSERT_EQ(modelFileProblem(model("ggml-test-tiny.bin"), ModelFileKind::whisper), std::nullopt);
    EXPECT_TRUE(whisperLoads(model("ggml-test-tiny.bin")));
    ASSERT_EQ(modelFileProblem(model("ggml-silero-test.bin"), ModelFileKind::vad), std::nullopt);
    EXPECT_TRUE(vadLoads(model("ggml-silero-test.bin")));
}

TEST(AsanLoadersDeathTest, WhatTheCheckRefusesOverflowsTheLoader) {
    const QString hostile = fiveDimensions();
    EXPECT_NE(modelFileProblem(hostile, ModelFileKind::whisper), std::nullopt);
    EXPECT_DEATH(whisperLoads(hostile), "stack-buffer-overflow");
    QFile::remove(hostile);
}
