#pragma once
// The generated test models installed where the application looks for them.
#include "engines/vad_model_manager.h"
#include "platform/paths/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace quillsong::test {

// The tiny whisper test model and the voice detector's model in the models folder, so
// that nothing is downloaded.
inline ::testing::AssertionResult installTestWhisperModels() {
    const QDir models(AppPaths::whisperModelsDir());
    QDir().mkpath(models.path());
    const QString tiny = QStringLiteral("ggml-test-tiny.bin");
    if (!QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/") + tiny, models.filePath(tiny)))
        return ::testing::AssertionFailure() << "cannot install " << tiny.toStdString();
    if (!QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                     models.filePath(VADModelManager::modelFileName())))
        return ::testing::AssertionFailure() << "cannot install the voice detector's model";
    return ::testing::AssertionSuccess();
}

}  // namespace quillsong::test
