// The engines from third_party (whisper, Parakeet, llama) are linked and report
// their build, and the generated test models load through their C APIs and run a
// full transcription of the spoken test clip to the end.
#include "wav_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <llama.h>
#include <parakeet.h>
#include <whisper.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

constexpr int kThreads = 2;

std::string testModel(const char* name) {
    const std::string path = std::string(QUILLSONG_TEST_MODELS_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) ADD_FAILURE() << path << " is missing: build the test_models target";
    return path;
}

std::vector<float> speechClip() { return quillsong::test::readWav16kMono(testModel("speech-en.wav")); }

// Only errors reach the test output (all of it with QUILLSONG_ENGINE_LOG=1); the
// engines are chatty at info level.
void quietLog(ggml_log_level level, const char* text, void*) {
    static const bool all = getenv("QUILLSONG_ENGINE_LOG") != nullptr;
    if (all || level == GGML_LOG_LEVEL_ERROR) fputs(text, stderr);
}

class Engines : public testing::Test {
protected:
    void SetUp() override {
        whisper_log_set(quietLog, nullptr);
        parakeet_log_set(quietLog, nullptr);
    }
};

struct WhisperFree {
    void operator()(whisper_context* c) const { whisper_free(c); }
};
using WhisperPtr = std::unique_ptr<whisper_context, WhisperFree>;

WhisperPtr loadWhisper() {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    return WhisperPtr(whisper_init_from_file_with_params(testModel("ggml-test-tiny.bin").c_str(), params));
}

whisper_full_params whisperParams() {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = kThreads;
    params.language = "en";
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    return params;
}

std::string whisperText(whisper_context* ctx) {
    std::string text;
    for (int i = 0; i < whisper_full_n_segments(ctx); ++i) text += whisper_full_get_segment_text(ctx, i);
    return text;
}

TEST_F(Engines, ReportTheirVersions) {
    EXPECT_STREQ(whisper_version(), "1.9.1");
    EXPECT_STREQ(parakeet_version(), "1.9.1");
    const std::string llama_info = llama_print_system_info();
    EXPECT_THAT(llama_info, HasSubstr("CPU"));
    EXPECT_GE(llama_max_devices(), 1u);
    std::printf("whisper %s, parakeet %s\nllama: %s\nwhisper: %s\n", whisper_version(), parakeet_version(),
                llama_info.c_str(), whisper_print_system_info());
}

// The test model's decoder speaks a fixed cycle of words whatever it hears, so the
// text shows that tokens made it out; a second run checks the context is reusable.
TEST_F(Engines, WhisperTestModelTranscribesTheClipToTheEnd) {
    const std::vector<float> clip = speechClip();
    ASSERT_GT(clip.size(), 16000u);
    WhisperPtr ctx = loadWhisper();
    ASSERT_TRUE(ctx) << "the whisper test model did not load";
    EXPECT_TRUE(whisper_is_multilingual(ctx.get()));
    EXPECT_EQ(whisper_n_vocab(ctx.get()), 51865);
    EXPECT_EQ(whisper_token_eot(ctx.get()), 50257);  // special ids as in the published models
    EXPECT_EQ(whisper_token_transcribe(ctx.get()), 50359);
    EXPECT_EQ(whisper_token_beg(ctx.get()), 50364);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        int progress = -1;
        whisper_full_params params = whisperParams();
        params.progress_callback = [](whisper_context*, whisper_state*, int p, void* user) {
            *static_cast<int*>(user) = p;
        };
        params.progress_callback_user_data = &progress;
        ASSERT_EQ(whisper_full(ctx.get(), params, clip.data(), int(clip.size())), 0);
        ASSERT_GE(whisper_full_n_segments(ctx.get()), 1);
        EXPECT_THAT(whisperText(ctx.get()), HasSubstr("brown fox jumps over"));
        // whisper.cpp reports more than 100 when its last 30 s window runs past the
        // end of the clip (600 here): whoever shows progress must clamp it.
        EXPECT_GE(progress, 100);
        for (int s = 0; s < whisper_full_n_segments(ctx.get()); ++s)
            for (int t = 0; t < whisper_full_n_tokens(ctx.get(), s); ++t)
                EXPECT_TRUE(std::isfinite(whisper_full_get_token_p(ctx.get(), s, t)));
    }
}

// whisper_full starts its own detector on four threads whatever the caller asks, and
// each of its many small steps waits for all four to be scheduled: the audio is kept as
// short as shows the behaviour (the clip's first words, a second of silence).
TEST_F(Engines, WhisperWithVadTranscribesSpeechAndSkipsSilence) {
    WhisperPtr ctx = loadWhisper();
    ASSERT_TRUE(ctx);
    const std::string vad_model = testModel("ggml-silero-test.bin");
    whisper_full_params params = whisperParams();
    params.vad = true;
    params.vad_model_path = vad_model.c_str();

    std::vector<float> clip = speechClip();
    clip.resize(16000 * 3 / 2);  // "The quick brown fox"
    ASSERT_EQ(whisper_full(ctx.get(), params, clip.data(), int(clip.size())), 0);
    EXPECT_GE(whisper_full_n_segments(ctx.get()), 1);

    const std::vector<float> silence(16000, 0.0f);
    ASSERT_EQ(whisper_full(ctx.get(), params, silence.data(), int(silence.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 0);
}

TEST_F(Engines, ParakeetTestModelTranscribesTheClipToTheEnd) {
    const std::vector<float> clip = speechClip();
    parakeet_context_params cparams = parakeet_context_default_params();
    cparams.use_gpu = false;
    parakeet_context* ctx = parakeet_init_from_file_with_params(testModel("parakeet-test.bin").c_str(), cparams);
    ASSERT_NE(ctx, nullptr) << "the Parakeet test model did not load";
    EXPECT_EQ(parakeet_n_vocab(ctx), 1024);

    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = kThreads;
    EXPECT_EQ(parakeet_full(ctx, params, clip.data(), int(clip.size())), 0);
    ASSERT_GE(parakeet_full_n_segments(ctx), 1);
    EXPECT_STRNE(parakeet_full_get_segment_text(ctx, 0), "");
    parakeet_free(ctx);
}

// The test VAD model is an energy detector: speech gives segments inside the clip,
// digital silence and quiet hiss give none.
TEST_F(Engines, VadFindsSpeechAndNoneInSilence) {
    // One thread, as the application runs its detector: the model's many small steps
    // would otherwise meet at a thread barrier each, which on a busy machine waits for
    // every thread to be scheduled again.
    whisper_vad_context_params cparams = whisper_vad_default_context_params();
    cparams.n_threads = 1;
    cparams.use_gpu = false;
    whisper_vad_context* vad =
        whisper_vad_init_from_file_with_params(testModel("ggml-silero-test.bin").c_str(), cparams);
    ASSERT_NE(vad, nullptr) << "the VAD test model did not load";

    std::vector<float> hiss(3 * 16000);
    uint32_t seed = 12345;
    for (float& s : hiss) {
        seed = seed * 1664525u + 1013904223u;
        s = (float(seed >> 8) / float(1u << 24) - 0.5f) * 0.004f;  // about -54 dBFS RMS
    }
    const std::vector<float> clip = speechClip();
    const struct {
        const char* name;
        std::vector<float> samples;
        bool speech;
    } cases[] = {
        {"speech", clip, true},
        {"silence", std::vector<float>(3 * 16000, 0.0f), false},
        {"hiss", hiss, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        whisper_vad_segments* segments = whisper_vad_segments_from_samples(vad, whisper_vad_default_params(),
                                                                           c.samples.data(), int(c.samples.size()));
        ASSERT_NE(segments, nullptr);
        const int n = whisper_vad_segments_n_segments(segments);
        if (c.speech) {
            EXPECT_GE(n, 1);
            const float duration_cs = float(c.samples.size()) / 160.0f;
            for (int i = 0; i < n; ++i) {
                EXPECT_LT(whisper_vad_segments_get_segment_t0(segments, i),
                          whisper_vad_segments_get_segment_t1(segments, i));
                EXPECT_LE(whisper_vad_segments_get_segment_t1(segments, i), duration_cs + 1.0f);
            }
        } else {
            EXPECT_EQ(n, 0);
        }
        whisper_vad_free_segments(segments);
    }
    whisper_vad_free(vad);
}

}  // namespace
