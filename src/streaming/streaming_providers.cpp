#include "streaming/streaming_provider_factory.h"

#include "streaming/deepgram_streaming_provider.h"

namespace quillsong {

std::map<ModelProvider, StreamingProviderFactory> builtInStreamingProviders() {
    return {
        {ModelProvider::deepgram,
         [](DataStore* context) { return std::make_shared<DeepgramStreamingProvider>(context); }},
    };
}

}  // namespace quillsong
