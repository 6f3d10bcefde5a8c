#pragma once
// Which provider streams a model, chosen by the model's ModelProvider.
//
// The built-in providers are listed in builtInStreamingProviders()
// (streaming_providers.cpp), one entry per provider:
//     {ModelProvider::deepgram, [](const StreamingProviderServices& services) {
//          return std::make_shared<DeepgramStreamingProvider>(services); }},
// registerStreamingProvider() replaces or adds a factory at run time (tests put
// loopback or scripted providers there).
#include "model/model_provider.h"
#include "streaming/streaming_transcription_provider.h"

#include <functional>
#include <map>
#include <memory>
#include "streaming/streaming_provider_services.h"

namespace quillsong {

class DataStore;

// Makes a fresh provider over `services`.
using StreamingProviderFactory =
    std::function<std::shared_ptr<StreamingTranscriptionProvider>(const StreamingProviderServices& services)>;

// The providers built into the application.
std::map<ModelProvider, StreamingProviderFactory> builtInStreamingProviders();

// Installs `factory` for `provider` (replacing the built-in one); an empty factory
// restores the built-in one. Main thread.
void registerStreamingProvider(ModelProvider provider, StreamingProviderFactory factory);

// A new provider for `model`, or nullptr when no provider streams its ModelProvider.
std::shared_ptr<StreamingTranscriptionProvider> makeStreamingProvider(const TranscriptionModel& model,
                                                                      const StreamingProviderServices& services);

}  // namespace quillsong
