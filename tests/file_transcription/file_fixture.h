// The file transcription on a real store, the real local engine with the generated
// test model, audio files made by sox and espeak-ng, and the fakes of the dictation
// tests for what lies outside (enhancement, a cloud engine, toasts, insertion).
#pragma once
#include "support/controller_fixture.h"
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "platform/defaults/user_defaults.h"
#include "engines/vad_model_manager.h"
#include "file_transcription/audio_transcription_manager.h"
#include "model/store/data_store.h"
#include "platform/paths/app_paths.h"
#include "support/async.h"
#include "support/rigs.h"
#include "support/test_services.h"
#include "support/waits.h"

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
        return ::testing::AssertionFailure()
               << "sox " << args.join(u' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

inline QString homeFile(const QString& name) { return QDir(QDir::homePath()).filePath(name); }

class FileTranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"),
                                     QStringLiteral("http://127.0.0.1:9/vad.bin"));
        ASSERT_TRUE(installTestWhisperModels());
        store = DataStore::open(AppPaths::storeFile());
        ASSERT_TRUE(store);
        TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<FakeCloud>(); });
        manager.setCompletedHoldMs(50);
    }
    void TearDown() override {
        waitUntil([&] { return !manager.isProcessing(); }, 20000);
        state.reset();
        models.reset();
        TranscriptionServiceRegistry::setCloudServiceFactory({});
        FakeCloud::gate = nullptr;
    }

    // The controller with the local test model (or, `cloud`, a model FakeCloud answers).
    void make(DictationEnhancement* enhancement = nullptr, bool cloud = false) {
        models = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources(), toasts);
        state = std::make_unique<DictationController>(testDictationServices(*models, toasts), store.get(), enhancement);
        state->setPowerMode(&powerMode);
        state->setInsertionSink(&insertion);
        for (const TranscriptionModel& m : state->models().allAvailableModels())
            if (cloud ? m.provider() == ModelProvider::groq : m.name() == QStringLiteral("ggml-test-tiny"))
                return state->models().setDefaultTranscriptionModel(m);
        ADD_FAILURE() << "no model";
    }
    // Speech as a 44.1 kHz stereo file of the type its extension names.
    QString speechFile(const QString& name, const QString& words = QStringLiteral("the quick brown fox")) {
        const QString wav = homeFile(QStringLiteral("speech-source.wav"));
        EXPECT_TRUE(speechWav(words, wav));
        const QString path = homeFile(name);
        EXPECT_TRUE(
            sox({wav, QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2"), path}));
        return path;
    }
    // Starts a run and waits for its end.
    void transcribe(const QString& path) {
        manager.startProcessing(path, store.get(), *state);
        ASSERT_TRUE(waitUntil([&] { return !manager.isProcessing(); }, kEventWaitMs));
    }
    QStringList recordings() const { return QDir(AppPaths::recordingsDir()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<DataStore> store;
    std::unique_ptr<LocalModelLibrary> models;
    std::unique_ptr<DictationController> state;
    AudioTranscriptionManager manager;
    FakePowerMode powerMode;
    FakeInsertion insertion;
    ToastLog toasts;
};

}  // namespace quillsong::test

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace quillsong::test {

// An AVI video of `videoSeconds` of grey 16x16 frames at 10 fps with `pcm`
// (16 kHz mono s16le) as its sound track, muxed without any encoder.
inline ::testing::AssertionResult writeVideo(const QString& path, const QByteArray& pcm, int videoSeconds) {
    AVFormatContext* oc = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&oc, nullptr, "avi", name.constData()) < 0 || !oc)
        return ::testing::AssertionFailure() << "no AVI muxer";
    AVStream* video = avformat_new_stream(oc, nullptr);
    video->time_base = {1, 10};
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    video->codecpar->codec_tag = 0;
    video->codecpar->format = AV_PIX_FMT_GRAY8;
    video->codecpar->width = 16;
    video->codecpar->height = 16;
    AVStream* audio = avformat_new_stream(oc, nullptr);
    audio->time_base = {1, 16000};
    audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio->codecpar->sample_rate = 16000;
    audio->codecpar->bits_per_coded_sample = 16;
    av_channel_layout_default(&audio->codecpar->ch_layout, 1);
    auto fail = [&](const char* what) {
        if (oc->pb) avio_closep(&oc->pb);
        avformat_free_context(oc);
        return ::testing::AssertionFailure() << what;
    };
    if (avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE) < 0) return fail("cannot open the file");
    if (avformat_write_header(oc, nullptr) < 0) return fail("header refused");
    AVPacket* packet = av_packet_alloc();
    const int frames = videoSeconds * 10;
    const int audioBlocks = int(pcm.size() / 3200);  // 0.1 s each
    for (int i = 0; i < std::max(frames, audioBlocks); ++i) {
        if (i < frames) {
            av_new_packet(packet, 256);
            memset(packet->data, 0x80, 256);
            packet->stream_index = video->index;
            packet->pts = packet->dts = av_rescale_q(i, {1, 10}, video->time_base);
            packet->duration = av_rescale_q(1, {1, 10}, video->time_base);
            packet->flags |= AV_PKT_FLAG_KEY;
            if (av_interleaved_write_frame(oc, packet) < 0) return fail("video packet refused");
        }
        if (i < audioBlocks) {
            av_new_packet(packet, 3200);
            memcpy(packet->data, pcm.constData() + i * 3200, 3200);
            packet->stream_index = audio->index;
            packet->pts = packet->dts = av_rescale_q(i * 1600, {1, 16000}, audio->time_base);
            packet->duration = av_rescale_q(1600, {1, 16000}, audio->time_base);
            if (av_interleaved_write_frame(oc, packet) < 0) return fail("audio packet refused");
        }
    }
    av_packet_free(&packet);
    if (av_write_trailer(oc) < 0) return fail("trailer refused");
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ::testing::AssertionSuccess();
}

}  // namespace quillsong::test
