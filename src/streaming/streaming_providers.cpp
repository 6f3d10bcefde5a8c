#include "streaming/streaming_provider_factory.h"

namespace quillsong {

std::map<ModelProvider, StreamingProviderFactory> builtInStreamingProviders() {
    return {
    };
}

}  // namespace quillsong
