/*
 * Lists the built-in streaming providers, each with a function that constructs a new instance over
 * the services it is given.
 */
#include "streaming/streaming_provider_factory.h"

#include "streaming/deepgram_streaming_provider.h"
#include "streaming/elevenlabs_streaming_provider.h"
#include "streaming/mistral_streaming_provider.h"
#include "streaming/soniox_streaming_provider.h"

namespace quillsong {

// Each call builds a new map, so the registry can change its copy and still fetch the original
// entries here. The lambdas capture nothing; the services arrive only when a provider is made.
std::map<ModelProvider, StreamingProviderFactory> builtInStreamingProviders() {
    return {
        {ModelProvider::deepgram,
         [](const StreamingProviderServices& s) { return std::make_shared<DeepgramStreamingProvider>(s); }},
        {ModelProvider::elevenLabs,
         [](const StreamingProviderServices& s) { return std::make_shared<ElevenLabsStreamingProvider>(s); }},
        {ModelProvider::mistral,
         [](const StreamingProviderServices& s) { return std::make_shared<MistralStreamingProvider>(s); }},
        {ModelProvider::soniox,
         [](const StreamingProviderServices& s) { return std::make_shared<SonioxStreamingProvider>(s); }},
    };
}

}  // namespace quillsong
