#include "enhancement/llama_runtime.h"

#include "engines/model_file_check.h"

#include <llama.h>

#include "platform/log/log.h"
#include "platform/sysinfo/usable_processors.h"

#include <QFile>

#include <algorithm>
#include <thread>
#include <vector>

namespace quillsong {
namespace {

// The runtime's own messages: warnings and errors reach our log, chatter does not.
void forwardLog(ggml_log_level level, const char* text, void*) {
    static const Log log("LlamaRuntime");
    if (level != GGML_LOG_LEVEL_ERROR && level != GGML_LOG_LEVEL_WARN) return;
    const QString line = QString::fromUtf8(text).trimmed();
    if (line.isEmpty()) return;
    if (level == GGML_LOG_LEVEL_ERROR) log.error(line);
    else log.notice(line);
}

void initBackend() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(forwardLog, nullptr);
        llama_backend_init();
    });
}

// Small models gain nothing from more threads and lose much to their hand-offs.
int threadCount(const llama_model* model) {
    if (llama_model_size(model) < 256ull * 1024 * 1024) return 1;
    return std::clamp(sysinfo::usableProcessorCount() / 2, 1, 8);
}

struct ContextDeleter {
    void operator()(llama_context* context) const { llama_free(context); }
};
struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};

std::vector<llama_token> tokenize(const llama_vocab* vocab, const std::string& text) {
    std::vector<llama_token> tokens(text.size() + 16);
    int32_t count =
        llama_tokenize(vocab, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), true, true);
    if (count < 0) {
        tokens.resize(std::size_t(-count));
        count =
            llama_tokenize(vocab, text.data(), int32_t(text.size()), tokens.data(), int32_t(tokens.size()), true, true);
    }
    if (count < 0) throw LlamaRuntimeError("The prompt could not be tokenized.");
    tokens.resize(std::size_t(count));
    return tokens;
}

std::string piece(const llama_vocab* vocab, llama_token token) {
    std::string text(64, '\0');
    int32_t length = llama_token_to_piece(vocab, token, text.data(), int32_t(text.size()), 0, false);
    if (length < 0) {
        text.resize(std::size_t(-length));
        length = llama_token_to_piece(vocab, token, text.data(), int32_t(text.size()), 0, false);
    }
    text.resize(std::size_t(std::max(length, 0)));
    return text;
}

std::string applyTemplate(const llama_model* model, const std::string& system, const std::string& user) {
    const llama_chat_message chat[] = {{"system", system.c_str()}, {"user", user.c_str()}};
    const char* tmpl = llama_model_chat_template(model, nullptr);
    std::vector<char> buffer(2 * (system.size() + user.size()) + 256);
    int32_t length = llama_chat_apply_template(tmpl, chat, 2, true, buffer.data(), int32_t(buffer.size()));
    if (length > int32_t(buffer.size())) {
        buffer.resize(std::size_t(length));
        length = llama_chat_apply_template(tmpl, chat, 2, true, buffer.data(), int32_t(buffer.size()));
    }
    if (length < 0) throw LlamaRuntimeError("The model's chat template is not supported.");
    return std::string(buffer.data(), std::size_t(length));
}

}  // namespace

LocalModelContainer::~LocalModelContainer() {
    std::lock_guard lock(m_exclusive);
    llama_model_free(m_model);
}

bool LocalModelContainer::looksLikeModelFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "GGUF";
}

std::shared_ptr<LocalModelContainer> LocalModelContainer::load(const QString& modelFile) {
    if (!QFile::exists(modelFile)) throw LlamaRuntimeError("The model file is missing.");
    if (const auto problem = modelFileProblem(modelFile, ModelFileKind::gguf))
        throw LlamaRuntimeError("The model file is not a usable GGUF model: " + problem->toStdString());
    initBackend();
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(QFile::encodeName(modelFile).constData(), params);
    if (!model) throw LlamaRuntimeError("The model file could not be loaded.");
    return std::shared_ptr<LocalModelContainer>(new LocalModelContainer(model));
}

std::string LocalModelContainer::generate(const QString& systemMessage, const QString& userMessage,
                                          const LlamaGenerationParameters& parameters,
                                          const std::atomic<bool>* cancel) {
    std::lock_guard lock(m_exclusive);
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    const llama_vocab* vocab = llama_model_get_vocab(m_model);
    const std::string prompt = applyTemplate(m_model, systemMessage.toStdString(), userMessage.toStdString());
    std::vector<llama_token> tokens = tokenize(vocab, prompt);
    if (tokens.empty()) throw LlamaRuntimeError("The prompt is empty.");

    // A fresh context per request: no earlier key-value cache is reused. Room for the
    // prompt and a generous answer, within what the model was trained for.
    const int trained = llama_model_n_ctx_train(m_model) > 0 ? llama_model_n_ctx_train(m_model) : 4096;
    llama_context_params contextParams = llama_context_default_params();
    contextParams.n_ctx = uint32_t(std::min<int>(int(tokens.size()) + 4096, trained));
    contextParams.n_batch = uint32_t(parameters.prefillStepSize);
    contextParams.n_ubatch = uint32_t(parameters.prefillStepSize);
    const int threads = threadCount(m_model);
    contextParams.n_threads = threads;
    contextParams.n_threads_batch = threads;
    contextParams.no_perf = true;
    std::unique_ptr<llama_context, ContextDeleter> context(llama_init_from_model(m_model, contextParams));
    if (!context) throw LlamaRuntimeError("The model context could not be created.");
    const int contextSize = int(llama_n_ctx(context.get()));
    if (int(tokens.size()) >= contextSize) throw LlamaRuntimeError("The prompt does not fit into the model's context.");

    std::unique_ptr<llama_sampler, SamplerDeleter> sampler(
        llama_sampler_chain_init(llama_sampler_chain_default_params()));
    llama_sampler_chain_add(sampler.get(),
                            llama_sampler_init_penalties(parameters.repetitionContextSize, 1.0f, 0.0f, 0.0f));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(parameters.topP, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(parameters.temperature));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(LLAMA_DEFAULT_SEED));

    for (std::size_t start = 0; start < tokens.size(); start += std::size_t(parameters.prefillStepSize)) {
        if (cancelled()) throw LlamaCancelled();
        const int32_t count =
            int32_t(std::min<std::size_t>(std::size_t(parameters.prefillStepSize), tokens.size() - start));
        if (llama_decode(context.get(), llama_batch_get_one(tokens.data() + start, count)) != 0)
            throw LlamaRuntimeError("The model could not read the prompt.");
    }

    std::string answer;
    int position = int(tokens.size());
    while (position < contextSize) {
        if (cancelled()) throw LlamaCancelled();
        llama_token next = llama_sampler_sample(sampler.get(), context.get(), -1);
        if (llama_vocab_is_eog(vocab, next)) break;
        answer += piece(vocab, next);
        if (llama_decode(context.get(), llama_batch_get_one(&next, 1)) != 0)
            throw LlamaRuntimeError("The model failed while generating.");
        ++position;
    }
    return answer;
}

}  // namespace quillsong
