#pragma once
// The on-device language-model runtime: a GGUF model loaded with llama.cpp, and chat
// generation on it. A container serialises every use of its model; all calls block
// and are meant for a pool thread.
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

struct llama_model;

namespace quillsong {

// A failure of the runtime, with a description for the user.
class LlamaRuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Generation stopped because the caller's flag was raised.
class LlamaCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

struct LlamaGenerationParameters {
    float temperature = 0.3f;
    float topP = 1.0f;
    int repetitionContextSize = 20;  // tokens looked at by the (disabled) repetition penalty
    int prefillStepSize = 512;       // prompt tokens decoded per step
};

class LocalModelContainer {
public:
    ~LocalModelContainer();
    LocalModelContainer(const LocalModelContainer&) = delete;
    LocalModelContainer& operator=(const LocalModelContainer&) = delete;

    // Loads the model file; throws LlamaRuntimeError when it is no usable model.
    static std::shared_ptr<LocalModelContainer> load(const QString& modelFile);
    // Whether the file starts like a GGUF model (reads only its first bytes).
    static bool looksLikeModelFile(const QString& path);

    // The answer of the model to the chat (system message, then user message), under
    // the model's chat template, until it emits an end-of-sequence token or its
    // context is full. Throws LlamaRuntimeError, or LlamaCancelled when `cancel` is set.
    std::string generate(const QString& systemMessage, const QString& userMessage,
                         const LlamaGenerationParameters& parameters, const std::atomic<bool>* cancel);

private:
    explicit LocalModelContainer(llama_model* model) : m_model(model) {}
    std::mutex m_exclusive;  // one generation at a time on this model
    llama_model* m_model;
};

}  // namespace quillsong
