// Ollama's model list.
#include "enhancement/ollama_service.h"
#include "fuzz/fuzz_target.h"

#include <exception>

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(ollama_models) {
    try {
        (void)decodeOllamaModelList(data);
    } catch (const std::exception&) {
        // Not a model list: the page says so.
    }
}
