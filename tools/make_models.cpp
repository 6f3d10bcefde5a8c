// Writes random-weight models in whisper.cpp's own ggml file formats: whisper
// models (a tiny test size and the real tiny/base dimensions), a Parakeet TDT
// model and the Silero VAD model. The files load through the real whisper.cpp
// and parakeet loaders and run to the end; what they transcribe is noise.
//
//   quillsong-make-models <out-dir> <model>...
//
// Models: whisper-test, whisper-tiny, whisper-base, parakeet-test, parakeet-bench,
// silero-test.
// Output is deterministic (fixed seeds) and written atomically.
#include <ggml.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return (double(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
    float normal(float stddev) {
        if (has_spare_) {
            has_spare_ = false;
            return float(spare_ * stddev);
        }
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        const double t = 2.0 * kPi * uniform();
        spare_ = r * std::sin(t);
        has_spare_ = true;
        return float(r * std::cos(t) * stddev);
    }

private:
    uint64_t state_;
    double spare_ = 0.0;
    bool has_spare_ = false;
};

// Writes one ggml model file: little-endian scalars, then tensors as
// (n_dims, name length, type, ne[0..n_dims), name, data). The file is written to
// a temporary name and renamed into place only when complete.
class ModelFile {
public:
    explicit ModelFile(std::filesystem::path path) : path_(std::move(path)), tmp_(path_) {
        tmp_ += ".tmp";
        out_.open(tmp_, std::ios::binary | std::ios::trunc);
        if (!out_) throw std::runtime_error("cannot write " + tmp_.string() + ": " + std::strerror(errno));
    }
    ~ModelFile() {
        if (!committed_) {
            out_.close();
            std::error_code ec;
            std::filesystem::remove(tmp_, ec);
        }
    }
    void i32(int32_t v) { raw(&v, sizeof v); }
    void u32(uint32_t v) { raw(&v, sizeof v); }
    void f32s(const std::vector<float>& v) { raw(v.data(), v.size() * sizeof(float)); }
    void str(const std::string& s) {  // length-prefixed string
        i32(int32_t(s.size()));
        raw(s.data(), s.size());
    }
    void tensor(const std::string& name, std::vector<int32_t> ne, ggml_type type, const std::vector<float>& data) {
        size_t n = 1;
        for (int32_t d : ne) n *= size_t(d);
        if (n != data.size()) throw std::logic_error("tensor " + name + ": shape and data disagree");
        i32(int32_t(ne.size()));
        i32(int32_t(name.size()));
        i32(int32_t(type));
        for (int32_t d : ne) i32(d);
        raw(name.data(), name.size());
        switch (type) {
        case GGML_TYPE_F32: f32s(data); break;
        case GGML_TYPE_F16: {
            std::vector<ggml_fp16_t> half(n);
            ggml_fp32_to_fp16_row(data.data(), half.data(), int64_t(n));
            raw(half.data(), n * sizeof(ggml_fp16_t));
            break;
        }
        case GGML_TYPE_I32: {
            std::vector<int32_t> ints(data.begin(), data.end());
            raw(ints.data(), n * sizeof(int32_t));
            break;
        }
        default: throw std::logic_error("unsupported tensor type");
        }
        ++tensors_;
    }
    void commit() {
        out_.close();
        if (!out_) throw std::runtime_error("write failed: " + tmp_.string());
        std::filesystem::rename(tmp_, path_);
        committed_ = true;
        std::printf("wrote %s (%d tensors, %.1f MB)\n", path_.c_str(), tensors_,
                    double(std::filesystem::file_size(path_)) / 1e6);
    }

private:
    void raw(const void* p, size_t n) { out_.write(static_cast<const char*>(p), std::streamsize(n)); }

    std::filesystem::path path_;
    std::filesystem::path tmp_;
    std::ofstream out_;
    bool committed_ = false;
    int tensors_ = 0;
};

size_t count(const std::vector<int32_t>& ne) {
    size_t n = 1;
    for (int32_t d : ne) n *= size_t(d);
    return n;
}

std::vector<float> normal(Rng& rng, size_t n, float stddev) {
    std::vector<float> v(n);
    for (auto& x : v) x = rng.normal(stddev);
    return v;
}

std::vector<float> filled(size_t n, float value) { return std::vector<float>(n, value); }

// Triangular filters on the mel scale, n_mel rows of n_bins (0 Hz .. Nyquist).
std::vector<float> mel_filterbank(int n_mel, int n_bins, double sample_rate) {
    auto to_mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto to_hz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
    const double nyquist = sample_rate / 2.0;
    std::vector<double> edges(size_t(n_mel) + 2);
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = to_hz(to_mel(0.0) + (to_mel(nyquist) - to_mel(0.0)) * double(i) / double(n_mel + 1));
    std::vector<float> fb(size_t(n_mel) * size_t(n_bins), 0.0f);
    for (int m = 0; m < n_mel; ++m) {
        const double lo = edges[size_t(m)], mid = edges[size_t(m) + 1], hi = edges[size_t(m) + 2];
        for (int k = 0; k < n_bins; ++k) {
            const double hz = nyquist * double(k) / double(n_bins - 1);
            double w = 0.0;
            if (hz > lo && hz <= mid) w = (hz - lo) / (mid - lo);
            else if (hz > mid && hz < hi) w = (hi - hz) / (hi - mid);
            fb[size_t(m) * size_t(n_bins) + size_t(k)] = float(w * 2.0 / (hi - lo));
        }
    }
    return fb;
}

// Short, unique, printable token texts: every printable ASCII character (so any
// ASCII text tokenizes), then syllable words, half of them with a word-start marker.
std::string token_text(int id, const std::string& word_start) {
    if (id < 95) return std::string(1, char(' ' + id));
    static const char* consonants = "bdfghklmnprstvz";
    static const char* vowels = "aeiou";
    int rest = (id - 95) / 2;
    std::string word;
    do {
        word += consonants[rest % 15];
        rest /= 15;
        word += vowels[rest % 5];
        rest /= 5;
    } while (rest > 0);
    return ((id - 95) % 2 == 0 ? word_start : std::string()) + word;
}

// ---------------------------------------------------------------------------
// whisper (layout of whisper_model_load in src/whisper.cpp)
//
// Random weights alone make a decoder that never ends a segment and fails every
// quality threshold, so every window would cost the full 224 tokens times six
// temperatures. The decoder is therefore steered by position: a few residual
// dimensions are reserved (no block writes to them) and the positional embedding
// puts a spike into one of them. While the input position p < end_position the
// spike selects word kWords[p % 16] with near certainty; from end_position on it
// selects end-of-text. Every clip thus transcribes as the same cycle of words,
// confidently (no temperature fallback), whatever the audio. The encoder and the
// rest of the decoder are plain scaled random weights.

struct WhisperDims {
    int32_t n_vocab = 51865;  // multilingual: special-token ids line up with the real models
    int32_t n_audio_ctx = 1500;
    int32_t n_audio_state;
    int32_t n_audio_head;
    int32_t n_audio_layer;
    int32_t n_text_ctx = 448;
    int32_t n_text_state;
    int32_t n_text_head;
    int32_t n_text_layer;
    int32_t n_mels = 80;
    int32_t ftype = 1;          // 1 = F16 weights, like the published ggml models
    int32_t end_position = 20;  // first decoder position that predicts end-of-text
};

// Ids below this are text tokens in a multilingual vocabulary (token_eot = 50257);
// the loader names the special tokens above it itself.
constexpr int kWhisperTextTokens = 50257;
constexpr int kWhisperEot = 50257;
constexpr int kWordsId = 1000;  // kWords take the token ids from here on
constexpr const char* kWords[16] = {" the", " quick", " brown", " fox",  " jumps", " over",  " a",   " lazy",
                                    " dog", " while", " we",    " test", " every", " model", " run", "."};
constexpr int kReserved = 17;  // residual dims: 0 = end-of-text, 1 + r = kWords[r]

void write_whisper(const std::filesystem::path& path, const WhisperDims& d, uint64_t seed) {
    Rng rng(seed);
    ModelFile f(path);
    f.u32(GGML_FILE_MAGIC);
    for (int32_t v : {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_text_ctx,
                      d.n_text_state, d.n_text_head, d.n_text_layer, d.n_mels, d.ftype})
        f.i32(v);

    constexpr int n_fft_bins = 1 + 400 / 2;
    f.i32(d.n_mels);
    f.i32(n_fft_bins);
    f.f32s(mel_filterbank(d.n_mels, n_fft_bins, 16000.0));

    f.i32(kWhisperTextTokens);
    for (int i = 0; i < kWhisperTextTokens; ++i)
        f.str(i >= kWordsId && i < kWordsId + 16 ? std::string(kWords[i - kWordsId]) : token_text(i, " "));

    const ggml_type wt = d.ftype == 0 ? GGML_TYPE_F32 : GGML_TYPE_F16;  // matrices
    const ggml_type ct = wt;                                            // convolutions
    const ggml_type F32 = GGML_TYPE_F32;
    // A matrix [in, out]; with `reserve`, outputs 0..kReserved stay zero.
    auto matrix = [&](const std::string& name, int32_t in, int32_t out, bool reserve = false) {
        std::vector<float> w = normal(rng, size_t(in) * size_t(out), 1.0f / std::sqrt(float(in)));
        if (reserve) std::fill(w.begin(), w.begin() + size_t(in) * kReserved, 0.0f);
        f.tensor(name, {in, out}, wt, w);
    };
    auto vec = [&](const std::string& name, int32_t n, float value) {
        f.tensor(name, {n}, F32, filled(size_t(n), value));
    };
    auto bias = [&](const std::string& name, int32_t n, bool reserve = false) {
        std::vector<float> b = normal(rng, size_t(n), 0.02f);
        if (reserve) std::fill(b.begin(), b.begin() + kReserved, 0.0f);
        f.tensor(name, {n}, F32, b);
    };

    const int32_t es = d.n_audio_state, ts = d.n_text_state;
    f.tensor("encoder.positional_embedding", {es, d.n_audio_ctx}, F32,
             normal(rng, size_t(es) * size_t(d.n_audio_ctx), 0.1f));
    f.tensor("encoder.conv1.weight", {3, d.n_mels, es}, ct,
             normal(rng, size_t(3 * d.n_mels * es), 1.0f / std::sqrt(3.0f * float(d.n_mels))));
    f.tensor("encoder.conv1.bias", {1, es}, F32, normal(rng, size_t(es), 0.02f));
    f.tensor("encoder.conv2.weight", {3, es, es}, ct,
             normal(rng, size_t(3 * es * es), 1.0f / std::sqrt(3.0f * float(es))));
    f.tensor("encoder.conv2.bias", {1, es}, F32, normal(rng, size_t(es), 0.02f));
    vec("encoder.ln_post.weight", es, 1.0f);
    vec("encoder.ln_post.bias", es, 0.0f);

    // `decoder` keeps the reserved dims free of block output.
    auto block = [&](const std::string& p, int32_t s, bool decoder) {
        vec(p + "mlp_ln.weight", s, 1.0f);
        vec(p + "mlp_ln.bias", s, 0.0f);
        matrix(p + "mlp.0.weight", s, 4 * s);
        bias(p + "mlp.0.bias", 4 * s);
        matrix(p + "mlp.2.weight", 4 * s, s, decoder);
        bias(p + "mlp.2.bias", s, decoder);
        for (const char* a : {"attn", "cross_attn"}) {
            if (std::string(a) == "cross_attn" && !decoder) continue;
            vec(p + a + "_ln.weight", s, 1.0f);
            vec(p + a + "_ln.bias", s, 0.0f);
            matrix(p + a + ".query.weight", s, s);
            bias(p + a + ".query.bias", s);
            matrix(p + a + ".key.weight", s, s);
            matrix(p + a + ".value.weight", s, s);
            bias(p + a + ".value.bias", s);
            matrix(p + a + ".out.weight", s, s, decoder);
            bias(p + a + ".out.bias", s, decoder);
        }
    };
    for (int i = 0; i < d.n_audio_layer; ++i) block("encoder.blocks." + std::to_string(i) + ".", es, false);

    constexpr float kSpike = 40.0f, kGain = 5.0f;
    std::vector<float> pe = normal(rng, size_t(ts) * size_t(d.n_text_ctx), 0.01f);
    for (int p = 0; p < d.n_text_ctx; ++p) {
        float* row = pe.data() + size_t(p) * size_t(ts);
        std::fill(row, row + kReserved, 0.0f);
        row[p < d.end_position ? 1 + p % 16 : 0] = kSpike;
    }
    f.tensor("decoder.positional_embedding", {ts, d.n_text_ctx}, F32, pe);
    std::vector<float> te = normal(rng, size_t(ts) * size_t(d.n_vocab), 0.02f);
    for (int t = 0; t < d.n_vocab; ++t) {
        float* row = te.data() + size_t(t) * size_t(ts);
        std::fill(row, row + kReserved, 0.0f);
        if (t == kWhisperEot) row[0] = kGain;
        if (t >= kWordsId && t < kWordsId + 16) row[1 + t - kWordsId] = kGain;
    }
    f.tensor("decoder.token_embedding.weight", {ts, d.n_vocab}, wt, te);
    vec("decoder.ln.weight", ts, 1.0f);
    std::vector<float> ln_bias = filled(size_t(ts), 0.0f);
    ln_bias[0] = -0.5f;  // end-of-text stays unlikely without its spike
    f.tensor("decoder.ln.bias", {ts}, F32, ln_bias);
    for (int i = 0; i < d.n_text_layer; ++i) block("decoder.blocks." + std::to_string(i) + ".", ts, true);
    f.commit();
}

// ---------------------------------------------------------------------------
// Parakeet TDT (layout of parakeet_model_load in src/parakeet.cpp)

struct ParakeetDims {
    int32_t n_vocab = 1024;      // SentencePiece pieces; the blank token is id n_vocab
    int32_t n_audio_ctx = 5000;  // mel frames per encoder pass
    int32_t n_audio_state = 64;
    int32_t n_audio_head = 2;
    int32_t n_audio_layer = 2;
    int32_t n_mels = 128;
    int32_t ftype = 0;
    int32_t n_fft = 512;
    int32_t subsampling_factor = 8;
    int32_t n_subsampling_channels = 16;
    int32_t n_conv_kernel = 9;
    int32_t n_pred_dim = 64;
    int32_t n_pred_layers = 2;
    int32_t n_tdt_durations = 5;
    int32_t n_max_tokens = 10;
};

void write_parakeet(const std::filesystem::path& path, const ParakeetDims& d, uint64_t seed) {
    Rng rng(seed);
    ModelFile f(path);
    f.u32(GGML_FILE_MAGIC);
    for (int32_t v : {d.n_vocab, d.n_audio_ctx, d.n_audio_state, d.n_audio_head, d.n_audio_layer, d.n_mels, d.ftype,
                      d.n_fft, d.subsampling_factor, d.n_subsampling_channels, d.n_conv_kernel, d.n_pred_dim,
                      d.n_pred_layers, d.n_tdt_durations, d.n_max_tokens})
        f.i32(v);

    const int32_t n_bins = d.n_fft / 2 + 1;
    f.i32(d.n_mels);
    f.i32(n_bins);
    f.f32s(mel_filterbank(d.n_mels, n_bins, 16000.0));

    constexpr int n_window = 400;  // 25 ms Hann window, as the published models
    std::vector<float> window(n_window);
    for (int i = 0; i < n_window; ++i) window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * kPi * i / n_window));
    f.i32(n_window);
    f.f32s(window);

    for (int i = 0; i < d.n_tdt_durations; ++i) f.u32(uint32_t(i));

    f.i32(d.n_vocab);
    f.str("<unk>");
    for (int i = 1; i < d.n_vocab; ++i) f.str(token_text(i - 1, "\xE2\x96\x81"));  // U+2581 starts a word

    const ggml_type wt = d.ftype == 0 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const ggml_type F32 = GGML_TYPE_F32;
    auto matrix = [&](const std::string& name, int32_t in, int32_t out) {
        f.tensor(name, {in, out}, wt, normal(rng, size_t(in) * size_t(out), 1.0f / std::sqrt(float(in))));
    };
    auto vec = [&](const std::string& name, std::vector<int32_t> ne, float value) {
        f.tensor(name, ne, F32, filled(count(ne), value));
    };
    auto noise = [&](const std::string& name, std::vector<int32_t> ne, float stddev) {
        f.tensor(name, ne, F32, normal(rng, count(ne), stddev));
    };

    const int32_t s = d.n_audio_state, ch = d.n_subsampling_channels;
    const int32_t n_pre = (d.n_mels / d.subsampling_factor) * ch;
    matrix("encoder.pre_encode.out.weight", n_pre, s);
    noise("encoder.pre_encode.out.bias", {s}, 0.02f);
    for (int c : {0, 2, 5}) {  // 3x3 convolutions (0 full, 2 and 5 depthwise)
        const std::string p = "encoder.pre_encode.conv." + std::to_string(c);
        noise(p + ".weight", {3, 3, 1, ch}, 1.0f / 3.0f);
        noise(p + ".bias", {1, 1, ch, 1}, 0.02f);
    }
    for (int c : {3, 6}) {  // pointwise convolutions
        const std::string p = "encoder.pre_encode.conv." + std::to_string(c);
        noise(p + ".weight", {1, 1, ch, ch}, 1.0f / std::sqrt(float(ch)));
        noise(p + ".bias", {1, 1, ch, 1}, 0.02f);
    }

    for (int i = 0; i < d.n_audio_layer; ++i) {
        const std::string p = "encoder.layers." + std::to_string(i) + ".";
        for (const char* n : {"norm_feed_forward1", "norm_conv", "norm_self_att", "norm_feed_forward2", "norm_out"}) {
            vec(p + n + ".weight", {s}, 1.0f);
            vec(p + n + ".bias", {s}, 0.0f);
        }
        for (const char* ff : {"feed_forward1", "feed_forward2"}) {
            matrix(p + ff + ".linear1.weight", s, 4 * s);
            matrix(p + ff + ".linear2.weight", 4 * s, s);
        }
        matrix(p + "conv.pointwise_conv1.weight", s, 2 * s);
        noise(p + "conv.depthwise_conv.weight", {d.n_conv_kernel, s}, 1.0f / std::sqrt(float(d.n_conv_kernel)));
        vec(p + "conv.batch_norm.weight", {s}, 1.0f);
        vec(p + "conv.batch_norm.bias", {s}, 0.0f);
        vec(p + "conv.batch_norm.running_mean", {s}, 0.0f);
        vec(p + "conv.batch_norm.running_var", {s}, 1.0f);
        f.tensor(p + "conv.batch_norm.num_batches_tracked", {1}, GGML_TYPE_I32, {0.0f});
        matrix(p + "conv.pointwise_conv2.weight", s, s);
        noise(p + "self_attn.pos_bias_u", {s / d.n_audio_head, d.n_audio_head}, 0.02f);
        noise(p + "self_attn.pos_bias_v", {s / d.n_audio_head, d.n_audio_head}, 0.02f);
        for (const char* m : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            matrix(p + "self_attn." + m + ".weight", s, s);
    }

    const int32_t h = d.n_pred_dim;
    f.tensor("decoder.prediction.embed.weight", {h, d.n_vocab + 1}, wt,
             normal(rng, size_t(h) * size_t(d.n_vocab + 1), 0.5f));
    for (int i = 0; i < d.n_pred_layers; ++i) {
        const std::string l = std::to_string(i);
        matrix("decoder.prediction.dec_rnn.lstm.weight_ih_l" + l, h, 4 * h);
        matrix("decoder.prediction.dec_rnn.lstm.weight_hh_l" + l, h, 4 * h);
        noise("decoder.prediction.dec_rnn.lstm.bias_h_l" + l, {4 * h}, 0.02f);
    }
    const int32_t n_joint = d.n_vocab + d.n_tdt_durations + 1;
    matrix("joint.pred.weight", h, h);
    noise("joint.pred.bias", {h}, 0.02f);
    matrix("joint.enc.weight", s, h);
    noise("joint.enc.bias", {h}, 0.02f);
    matrix("joint.joint_net.2.weight", h, n_joint);
    noise("joint.joint_net.2.bias", {n_joint}, 0.02f);
    f.commit();
}

// ---------------------------------------------------------------------------
// Silero VAD v5 (layout of whisper_vad_init_with_params in src/whisper.cpp)
//
// Random weights make no usable detector, so this one is built by hand around an
// energy detector, deterministic for any input: the STFT basis is a Hann-windowed
// DFT, encoder channel 0 carries the mean spectral magnitude less a floor (about
// -49 dBFS RMS) through all four convolutions, and LSTM unit 0 turns it into the
// speech probability (input and output gates open, forget gate shut, so it follows
// the current window). Every other weight is random noise that never reaches the
// output: silence gives probability 0.0025, speech above the floor about 1.

void write_silero(const std::filesystem::path& path, uint64_t seed) {
    Rng rng(seed);
    ModelFile f(path);
    f.u32(GGML_FILE_MAGIC);
    f.str("silero-16k");
    for (int32_t v : {5, 1, 2}) f.i32(v);  // model version
    f.i32(512);                            // window (samples per probability)
    f.i32(64);                             // context
    const int32_t in_ch[4] = {129, 128, 64, 64}, out_ch[4] = {128, 64, 64, 128};
    constexpr int32_t K = 3, hidden = 128;
    f.i32(4);
    for (int i = 0; i < 4; ++i) {
        f.i32(in_ch[i]);
        f.i32(out_ch[i]);
        f.i32(K);
    }
    f.i32(128);     // lstm input
    f.i32(hidden);  // lstm hidden
    f.i32(128);     // final conv in
    f.i32(1);       // final conv out

    const ggml_type F16 = GGML_TYPE_F16, F32 = GGML_TYPE_F32;

    // Convolution weights are [kernel, in, out]; element (k, i, o) at k + K*(i + in*o).
    constexpr float kMagnitudeFloor = 0.03f;
    for (int l = 0; l < 4; ++l) {
        const std::string p = "_model.encoder." + std::to_string(l) + ".reparam_conv.";
        std::vector<float> w = normal(rng, size_t(K) * size_t(in_ch[l]) * size_t(out_ch[l]), 0.05f);
        for (int i = 0; i < in_ch[l]; ++i)
            for (int k = 0; k < K; ++k) {
                // channel 0 reads only channel 0 (layer 0: every frequency bin)
                const float v = l == 0 ? 1.0f / float(K * in_ch[0]) : (i == 0 ? 1.0f : 0.0f);
                w[size_t(k) + size_t(K) * size_t(i)] = v;
            }
        std::vector<float> b = normal(rng, size_t(out_ch[l]), 0.05f);
        b[0] = l == 0 ? -kMagnitudeFloor : 0.0f;
        f.tensor(p + "weight", {K, in_ch[l], out_ch[l]}, F16, w);
        f.tensor(p + "bias", {out_ch[l]}, F32, b);
    }

    // LSTM gate rows in order input, forget, cell, output; weights are [in, 4*hidden].
    std::vector<float> ih = normal(rng, size_t(128) * 4 * hidden, 0.05f);
    std::vector<float> hh = normal(rng, size_t(hidden) * 4 * hidden, 0.05f);
    std::vector<float> bias_ih = normal(rng, 4 * hidden, 0.05f);
    std::vector<float> bias_hh = filled(4 * hidden, 0.0f);
    for (int gate = 0; gate < 4; ++gate) {
        const size_t row = size_t(gate) * hidden;  // unit 0 of this gate
        for (int i = 0; i < 128; ++i) ih[row * 128 + size_t(i)] = 0.0f;
        for (int i = 0; i < hidden; ++i) hh[row * hidden + size_t(i)] = 0.0f;
        bias_ih[row] = gate == 0 || gate == 3 ? 10.0f : gate == 1 ? -10.0f : 0.0f;
    }
    ih[2 * hidden * 128] = 20.0f;  // cell gate of unit 0 <- encoder channel 0
    f.tensor("_model.decoder.rnn.weight_ih", {128, 4 * hidden}, F32, ih);
    f.tensor("_model.decoder.rnn.weight_hh", {hidden, 4 * hidden}, F32, hh);
    f.tensor("_model.decoder.rnn.bias_ih", {4 * hidden}, F32, bias_ih);
    f.tensor("_model.decoder.rnn.bias_hh", {4 * hidden}, F32, bias_hh);

    std::vector<float> head = filled(hidden, 0.0f);
    head[0] = 16.0f;
    f.tensor("_model.decoder.decoder.2.weight", {hidden, 1}, F16, head);
    f.tensor("_model.decoder.decoder.2.bias", {1}, F32, {-6.0f});

    // STFT basis [256, 1, 258]: rows 0..128 the real part, 129..257 the imaginary part.
    constexpr int n = 256, bins = 129;
    std::vector<float> basis(size_t(n) * 2 * bins);
    for (int k = 0; k < bins; ++k)
        for (int t = 0; t < n; ++t) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * t / n);
            const double a = 2.0 * kPi * k * t / n;
            basis[size_t(k) * n + size_t(t)] = float(w * std::cos(a));
            basis[size_t(k + bins) * n + size_t(t)] = float(-w * std::sin(a));
        }
    f.tensor("_model.stft.forward_basis_buffer", {n, 1, 2 * bins}, F16, basis);
    f.commit();
}

const std::map<std::string, std::function<void(const std::filesystem::path&)>>& models() {
    static const std::map<std::string, std::function<void(const std::filesystem::path&)>> table = {
        {"whisper-test",
         [](const auto& dir) {
             write_whisper(dir / "ggml-test-tiny.bin",
                           {.n_audio_state = 64,
                            .n_audio_head = 2,
                            .n_audio_layer = 2,
                            .n_text_state = 64,
                            .n_text_head = 2,
                            .n_text_layer = 1},
                           1);
         }},
        {"whisper-tiny",
         [](const auto& dir) {
             write_whisper(dir / "ggml-tiny.bin",
                           {.n_audio_state = 384,
                            .n_audio_head = 6,
                            .n_audio_layer = 4,
                            .n_text_state = 384,
                            .n_text_head = 6,
                            .n_text_layer = 4,
                            .end_position = 40},
                           2);
         }},
        {"whisper-base",
         [](const auto& dir) {
             write_whisper(dir / "ggml-base.bin",
                           {.n_audio_state = 512,
                            .n_audio_head = 8,
                            .n_audio_layer = 6,
                            .n_text_state = 512,
                            .n_text_head = 8,
                            .n_text_layer = 6,
                            .end_position = 40},
                           3);
         }},
        {"parakeet-test", [](const auto& dir) { write_parakeet(dir / "parakeet-test.bin", {}, 4); }},
        {"parakeet-bench",
         [](const auto& dir) {
             write_parakeet(dir / "parakeet-bench.bin",
                            {.n_audio_state = 512,
                             .n_audio_head = 8,
                             .n_audio_layer = 8,
                             .ftype = 1,
                             .n_subsampling_channels = 256,
                             .n_pred_dim = 320},
                            6);
         }},
        {"silero-test", [](const auto& dir) { write_silero(dir / "ggml-silero-test.bin", 5); }},
    };
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out-dir> <model>...\nmodels:", argv[0]);
        for (const auto& [name, _] : models()) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        for (int i = 2; i < argc; ++i) {
            const auto it = models().find(argv[i]);
            if (it == models().end()) {
                std::fprintf(stderr, "unknown model '%s'\n", argv[i]);
                return 2;
            }
            it->second(dir);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillsong-make-models: %s\n", e.what());
        return 1;
    }
    return 0;
}
