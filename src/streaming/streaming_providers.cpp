#include "streaming/streaming_provider_factory.h"

#include "streaming/deepgram_streaming_provider.h"
#include "streaming/elevenlabs_streaming_provider.h"
#include "streaming/mistral_streaming_provider.h"
#include "streaming/soniox_streaming_provider.h"

namespace quillsong {

std::map<ModelProvider, StreamingProviderFactory> builtInStreamingProviders() {
    return {
        {ModelProvider::deepgram,
         [](DataStore* context) { return std::make_shared<DeepgramStreamingProvider>(context); }},
        {ModelProvider::elevenLabs, [](DataStore*) { return std::make_shared<ElevenLabsStreamingProvider>(); }},
        {ModelProvider::mistral, [](DataStore*) { return std::make_shared<MistralStreamingProvider>(); }},
        {ModelProvider::soniox, [](DataStore* context) { return std::make_shared<SonioxStreamingProvider>(context); }},
    };
}

}  // namespace quillsong
