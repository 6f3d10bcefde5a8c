/*
 * Keeps one process-wide table from provider to factory, which registration changes and
 * makeStreamingProvider() reads. Changes affect only providers made afterwards.
 */
#include "streaming/streaming_provider_factory.h"

namespace quillsong {

template class AsyncStream<AudioChunk>;
template class AsyncStream<StreamingTranscriptionEvent>;

namespace {
std::map<ModelProvider, StreamingProviderFactory>& factories() {
    // Filled from the built-in list on first use, so it is ready even for a caller that runs
    // during static initialization.
    static std::map<ModelProvider, StreamingProviderFactory> table = builtInStreamingProviders();
    return table;
}
}  // namespace

void registerStreamingProvider(ModelProvider provider, StreamingProviderFactory factory) {
    if (factory) {
        factories()[provider] = std::move(factory);
        return;
    }
    // Restoring looks in a fresh built-in list. A provider absent there is erased, and
    // makeStreamingProvider() then returns nullptr for it.
    auto builtIn = builtInStreamingProviders();
    if (auto it = builtIn.find(provider); it != builtIn.end()) factories()[provider] = it->second;
    else factories().erase(provider);
}

std::shared_ptr<StreamingTranscriptionProvider> makeStreamingProvider(const TranscriptionModel& model,
                                                                      const StreamingProviderServices& services) {
    auto it = factories().find(model.provider());
    if (it == factories().end() || !it->second) return nullptr;
    return it->second(services);
}

}  // namespace quillsong
