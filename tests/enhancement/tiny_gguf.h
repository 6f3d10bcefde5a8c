#pragma once
// A llama-architecture GGUF model with random weights and tiny dimensions (a vocabulary
// of the special and byte tokens and two words, one layer), so the local-model runtime
// can load it and generate noise in milliseconds.
#include <ggml.h>
#include <gguf.h>

#include <QString>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace quillsong::test::ai {

inline bool writeTinyLlamaModel(const QString& path, unsigned seed = 7) {
    constexpr int nEmbd = 32, nHead = 4, nFF = 64, nLayer = 1, nCtx = 256;
    std::vector<std::string> tokens{"<unk>", "<s>", "</s>"};
    std::vector<int32_t> types{2, 3, 3};
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        tokens.emplace_back(name);
        types.push_back(6);
    }
    for (const char* word : {"\xE2\x96\x81hello", "\xE2\x96\x81world"}) {
        tokens.emplace_back(word);
        types.push_back(1);
    }
    const int nVocab = int(tokens.size());
    std::vector<float> scores(tokens.size(), 0.0f);
    std::vector<const char*> tokenTexts;
    for (const std::string& t : tokens) tokenTexts.push_back(t.c_str());

    gguf_context* gguf = gguf_init_empty();
    gguf_set_val_str(gguf, "general.architecture", "llama");
    gguf_set_val_u32(gguf, "llama.context_length", nCtx);
    gguf_set_val_u32(gguf, "llama.embedding_length", nEmbd);
    gguf_set_val_u32(gguf, "llama.block_count", nLayer);
    gguf_set_val_u32(gguf, "llama.feed_forward_length", nFF);
    gguf_set_val_u32(gguf, "llama.attention.head_count", nHead);
    gguf_set_val_u32(gguf, "llama.attention.head_count_kv", nHead);
    gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
    gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokenTexts.data(), tokenTexts.size());
    gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
    gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());

    ggml_init_params params{64 * 1024 * 1024, nullptr, false};
    ggml_context* ctx = ggml_init(params);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> weight(-0.1f, 0.1f);
    auto add = [&](const std::string& name, std::vector<int64_t> shape, bool ones = false) {
        ggml_tensor* t = shape.size() == 1 ? ggml_new_tensor_1d(ctx, GGML_TYPE_F32, shape[0])
                                           : ggml_new_tensor_2d(ctx, GGML_TYPE_F32, shape[0], shape[1]);
        ggml_set_name(t, name.c_str());
        auto* data = static_cast<float*>(t->data);
        for (int64_t i = 0; i < ggml_nelements(t); ++i) data[i] = ones ? 1.0f : weight(random);
        gguf_add_tensor(gguf, t);
    };
    add("token_embd.weight", {nEmbd, nVocab});
    add("output_norm.weight", {nEmbd}, true);
    add("output.weight", {nEmbd, nVocab});
    for (int l = 0; l < nLayer; ++l) {
        const std::string p = "blk." + std::to_string(l) + ".";
        add(p + "attn_norm.weight", {nEmbd}, true);
        add(p + "attn_q.weight", {nEmbd, nEmbd});
        add(p + "attn_k.weight", {nEmbd, nEmbd});
        add(p + "attn_v.weight", {nEmbd, nEmbd});
        add(p + "attn_output.weight", {nEmbd, nEmbd});
        add(p + "ffn_norm.weight", {nEmbd}, true);
        add(p + "ffn_gate.weight", {nEmbd, nFF});
        add(p + "ffn_down.weight", {nFF, nEmbd});
        add(p + "ffn_up.weight", {nEmbd, nFF});
    }
    const bool written = gguf_write_to_file(gguf, path.toLocal8Bit().constData(), false);
    gguf_free(gguf);
    ggml_free(ctx);
    return written;
}

}  // namespace quillsong::test::ai
