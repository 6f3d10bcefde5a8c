// The Parakeet service and Parakeet model files on the generated test model.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "dictation/model_sources.h"
#include "engines/audio_windows.h"
#include "engines/local_model_library.h"
#include "engines/parakeet_transcription_service.h"
#include "engines/vad_model_manager.h"
#include "engines_fixture.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/test_services.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {
void installTestModel(ParakeetVersion version) {
    QDir().mkpath(parakeetModelDirectory(version));
    ASSERT_TRUE(QFile::copy(testModel("parakeet-test.bin"), parakeetModelPath(version)));
}
TranscriptionModel catalogue(const char* name) { return *PredefinedModels::model(QString::fromLatin1(name)); }
QString wavOf(const char* name, const std::vector<qint16>& pcm) {
    return writeFile(QString::fromLatin1(name), riff(fmtChunk(1, 1, 16000, 16) + chunk("data", pcm16(pcm))));
}
}  // namespace

TEST(ParakeetAudio, VersionsPaddingAndInvalidAudio) {
    EXPECT_EQ(parakeetVersion(QStringLiteral("PARAKEET-TDT-0.6B-V2")), ParakeetVersion::v2);
    EXPECT_EQ(parakeetVersion(QStringLiteral("parakeet-tdt-0.6b-v3")), ParakeetVersion::v3);
    const std::vector<std::pair<size_t, size_t>> padding = {{1, 16001}, {224000, 240000}, {224001, 224001}};
    for (auto [in, out] : padding) {
        std::vector<float> samples(in, 0.1f);
        ParakeetTranscriptionService::padShortAudio(samples);
        EXPECT_EQ(samples.size(), out) << in;
    }
}

class Parakeet : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        installTestModel(ParakeetVersion::v3);
    }
    VADModelManager vad{UserDefaults::standard()};
    ParakeetTranscriptionService service{UserDefaults::standard(), &vad};
};

TEST_F(Parakeet, TranscribesAndKeepsTheWeightsAcrossCleanup) {
    EXPECT_EQ(await(errorOf(service.transcribe(speechClip(), catalogue("parakeet-tdt-0.6b-v3")))), std::nullopt);
    EXPECT_TRUE(service.hasRecognizer());
    EXPECT_EQ(service.activeVersion(), ParakeetVersion::v3);
    EXPECT_EQ(service.diskLoadCount(), 1);
    service.cleanup();
    EXPECT_FALSE(service.hasRecognizer());
    EXPECT_EQ(await(errorOf(service.transcribe(speechClip(), catalogue("parakeet-tdt-0.6b-v3")))), std::nullopt);
    EXPECT_EQ(service.diskLoadCount(), 1);  // recogniser re-created from the cached weights
}

TEST_F(Parakeet, UnusableAudioAndLongFiles) {
    const TranscriptionModel model = catalogue("parakeet-tdt-0.6b-v3");
    EXPECT_EQ(await(errorOf(service.transcribe(wavOf("one.wav", {32767}), model))), std::nullopt);
    for (const QString& bad : {wavOf("header.wav", {}), writeFile(QStringLiteral("short.wav"), QByteArray(40, 'R')),
                               QStringLiteral("/nonexistent.wav")}) {
        const auto error = await(errorOf(service.transcribe(bad, model)));
        ASSERT_TRUE(error) << bad.toStdString();
        EXPECT_EQ(error->localizedDescription(),
                  QStringLiteral("Invalid audio data provided. Must be at least 1 second of 16kHz audio."));
    }
    // A long file goes window by window (here windows of 20 s from 30 s on).
    setAudioWindowSizes(AudioWindowSizes{30 * 16000, 20 * 16000, 8 * 16000, 1600});
    const auto longFile = await(errorOf(service.transcribe(longSpeechWav(QStringLiteral("long.wav"), 50), model)));
    setAudioWindowSizes(std::nullopt);
    EXPECT_EQ(longFile, std::nullopt);
}

TEST_F(Parakeet, ConcurrentLoadsOfOneVersionShareOneLoad) {
    auto a = service.ensureModelsLoaded(ParakeetVersion::v3);
    auto b = service.ensureModelsLoaded(ParakeetVersion::v3);
    const auto first = await(std::move(a));
    const auto second = await(std::move(b));
    EXPECT_EQ(first, second);
    EXPECT_EQ(service.diskLoadCount(), 1);
    // v2 is not installed: its load fails and leaves no recogniser.
    EXPECT_TRUE(await(errorOf(service.loadModel(ParakeetVersion::v2))));
    EXPECT_FALSE(service.hasRecognizer());
    EXPECT_EQ(service.cachedVersion(), ParakeetVersion::v3);
}

TEST_F(Parakeet, LongRecordingsAreSegmentedWithVad) {
    QDir().mkpath(QDir::homePath() + "/vad");
    QFile::copy(testModel("ggml-silero-test.bin"), QDir::homePath() + "/vad/" + VADModelManager::modelFileName());
    vad.setResourceDirectories({QDir::homePath() + "/vad"});
    UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), true);
    // Exactly as long as a recording must be to be cut to its speech: the clip, then
    // silence.
    const WavDecodeResult clip = readWavFile(speechClip());
    std::vector<qint16> pcm(20 * 16000, 0);
    for (size_t i = 0; i < clip.samples.size() && i < pcm.size(); ++i)
        pcm[i] = static_cast<qint16>(clip.samples[i] * 32767);
    LogCapture log;
    EXPECT_EQ(await(errorOf(service.transcribe(wavOf("long.wav", pcm), catalogue("parakeet-tdt-0.6b-v3")))),
              std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("of 320000 samples in"))) << "the recording did not go through the VAD";

    // One sample shorter, the recording is transcribed whole.
    pcm.pop_back();
    LogCapture shorter;
    EXPECT_EQ(await(errorOf(service.transcribe(wavOf("short.wav", pcm), catalogue("parakeet-tdt-0.6b-v3")))),
              std::nullopt);
    EXPECT_FALSE(shorter.contains(QStringLiteral("VAD kept")));
}

TEST_F(EngineTest, ParakeetModelFilesAndDownload) {
    LoopbackHttpServer http;
    const QByteArray model = [] {
        QFile f(testModel("parakeet-test.bin"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    http.handle("GET", "/parakeet-tdt-0.6b-v3-f16.bin",
                [&](const auto&, auto& res) { res.set_content(model.toStdString(), "application/octet-stream"); });
    http.handle("GET", "/parakeet-tdt-0.6b-v2-f16.bin",
                [&](const auto&, auto& res) { res.set_content("garbage", "application/octet-stream"); });
    UserDefaults::standard().set(QStringLiteral("ParakeetModelBaseURL"), http.url(QStringLiteral("/")).toString());
    LocalModelLibrary library(UserDefaults::standard(), testModelSources());
    library.vad().setResourceDirectories({testModel("")});  // no VAD download attempt matters here
    const auto v3 = *catalogue("parakeet-tdt-0.6b-v3").as<ParakeetModel>();
    const auto v2 = *catalogue("parakeet-tdt-0.6b-v2").as<ParakeetModel>();
    EXPECT_FALSE(library.isParakeetModelDownloaded(v3.name));
    await(library.downloadParakeetModel(v3));
    EXPECT_TRUE(library.isParakeetModelDownloaded(v3.name));
    EXPECT_TRUE(library.downloadProgress().isEmpty());
    EXPECT_FALSE(library.parakeetDownloadStates().value(v3.name));

    // A file that does not load is not kept and the model is not downloaded.
    await(library.downloadParakeetModel(v2));
    EXPECT_FALSE(library.isParakeetModelDownloaded(v2.name));
    EXPECT_FALSE(QFileInfo::exists(parakeetModelPath(ParakeetVersion::v2)));

    // Files removed by hand: no longer downloaded, although the flag says so.
    QFile::remove(parakeetModelPath(ParakeetVersion::v3));
    EXPECT_FALSE(library.isParakeetModelDownloaded(v3.name));
    await(library.downloadParakeetModel(v3));
    EXPECT_TRUE(library.isParakeetModelDownloaded(v3.name));

    library.setDefaultTranscriptionModel(TranscriptionModel(v3));
    library.deleteParakeetModel(v3);
    EXPECT_FALSE(library.currentTranscriptionModel());
    EXPECT_FALSE(library.isParakeetModelDownloaded(v3.name));
    EXPECT_FALSE(QFileInfo::exists(parakeetModelDirectory(ParakeetVersion::v3)));
}
