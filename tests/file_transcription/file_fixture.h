// The file transcription on a real store, the real local engine with the generated
// test model, audio files made by sox and espeak-ng, and the fakes of the dictation
// tests for what lies outside (enhancement, a cloud engine, toasts, insertion).
#pragma once
#include "dictation/controller_fixture.h"
#include "dictation/whisper_state.h"
#include "engines/vad_model_manager.h"
#include "file_transcription/audio_transcription_manager.h"
#include "model/store/data_store.h"
#include "platform/paths/app_paths.h"
#include "support/async.h"
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace quillsong::test {

// Runs sox with `args`; the failure names sox's complaint.
inline ::testing::AssertionResult sox(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("sox"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return ::testing::AssertionFailure() << "sox " << args.join(u' ').toStdString() << ": "
                                             << p.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

inline QString homeFile(const QString& name) { return QDir(QDir::homePath()).filePath(name); }

class FileTranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"), QStringLiteral("http://127.0.0.1:9/vad.bin"));
        QDir().mkpath(AppPaths::whisperModelsDir());
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"),
                                AppPaths::whisperModelsDir() + QStringLiteral("/ggml-test-tiny.bin")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                                QDir(AppPaths::whisperModelsDir()).filePath(VADModelManager::modelFileName())));
        store = DataStore::open(AppPaths::storeFile());
        ASSERT_TRUE(store);
        TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<FakeCloud>(); });
        manager.setCompletedHoldMs(50);
    }
    void TearDown() override {
        waitUntil([&] { return !manager.isProcessing(); }, 20000);
        state.reset();
        TranscriptionServiceRegistry::setCloudServiceFactory({});
        FakeCloud::gate = nullptr;
    }

    // The controller with the local test model (or, `cloud`, a model FakeCloud answers).
    void make(DictationEnhancement* enhancement = nullptr, bool cloud = false) {
        state = std::make_unique<WhisperState>(store.get(), enhancement);
        state->setPowerMode(&powerMode);
        state->setInsertionSink(&insertion);
        for (const TranscriptionModel& m : state->allAvailableModels())
            if (cloud ? m.provider() == ModelProvider::groq : m.name() == QStringLiteral("ggml-test-tiny"))
                return state->setDefaultTranscriptionModel(m);
        ADD_FAILURE() << "no model";
    }
    // Speech as a 44.1 kHz stereo file of the type its extension names.
    QString speechFile(const QString& name, const QString& words = QStringLiteral("the quick brown fox")) {
        const QString wav = homeFile(QStringLiteral("speech-source.wav"));
        EXPECT_TRUE(speechWav(words, wav));
        const QString path = homeFile(name);
        EXPECT_TRUE(sox({wav, QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), path}));
        return path;
    }
    // Starts a run and waits for its end.
    void transcribe(const QString& path) {
        manager.startProcessing(path, store.get(), *state);
        ASSERT_TRUE(waitUntil([&] { return !manager.isProcessing(); }, 60000));
    }
    QStringList recordings() const {
        return QDir(AppPaths::recordingsDir()).entryList(QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<DataStore> store;
    std::unique_ptr<WhisperState> state;
    AudioTranscriptionManager manager;
    FakePowerMode powerMode;
    FakeInsertion insertion;
    ToastLog toasts;
};

}  // namespace quillsong::test
