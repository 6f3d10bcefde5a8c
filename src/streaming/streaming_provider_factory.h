#pragma once
// Which provider streams a model, chosen by the model's ModelProvider.
//
// The built-in providers are listed in builtInStreamingProviders()
// (streaming_providers.cpp), one entry per provider:
//     {ModelProvider::deepgram, [](DataStore* context) { return std::make_shared<DeepgramStreamingProvider>(context); }},
// registerStreamingProvider() replaces or adds a factory at run time (tests put
// loopback or scripted providers there).
#include "model/model_provider.h"
#include "streaming/streaming_transcription_provider.h"

#include <functional>
#include <map>
#include <memory>

namespace quillsong {

class DataStore;

// Makes a fresh provider; `modelContext` is the main store (may be null), for the
// providers that read the vocabulary.
using StreamingProviderFactory =
    std::function<std::shared_ptr<StreamingTranscriptionProvider>(DataStore* modelContext)>;

// The providers built into the application.
std::map<ModelProvider, StreamingProviderFactory> builtInStreamingProviders();

// Installs `factory` for `provider` (replacing the built-in one); an empty factory
// restores the built-in one. Main thread.
void registerStreamingProvider(ModelProvider provider, StreamingProviderFactory factory);

// A new provider for `model`, or nullptr when no provider streams its ModelProvider.
std::shared_ptr<StreamingTranscriptionProvider> makeStreamingProvider(const TranscriptionModel& model,
                                                                      DataStore* modelContext);

}  // namespace quillsong
