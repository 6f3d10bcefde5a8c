/*
 * Adapts the shared WebSocket session to Soniox. connect() opens the socket, sends the
 * configuration with key, model, language and vocabulary, announces the session and then starts
 * receiving. Audio follows as binary frames, and commit() asks for the remaining text, which
 * arrives later through the decoder.
 */
#include "streaming/soniox_streaming_provider.h"

#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "streaming/streaming_endpoints.h"
#include "streaming/streaming_vocabulary.h"

namespace quillsong {

// The store is held through a QPointer, so one destroyed before connect() reads as null, not as a
// dangling pointer.
SonioxStreamingProvider::SonioxStreamingProvider(const StreamingProviderServices& services)
    : WebSocketStreamingProvider("SonioxStreaming", services), m_modelContext(services.modelContext) {}

QCoro::Task<void> SonioxStreamingProvider::connect(TranscriptionModel model, std::optional<QString> language) {
    const QString key = requireKey(QStringLiteral("Soniox"));
    const auto url = soniox::socketURL(streaming::currentBaseURL(defaults(), ModelProvider::soniox));
    if (!url) throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Invalid WebSocket URL"));
    openSocket(QNetworkRequest(*url));

    auto configuring = sendConfiguration(key, model.name(), language);
    co_await std::move(configuring);
    log().notice(QStringLiteral("Sent configuration, starting receive loop"));
    // Reported once the configuration is sent, without waiting for an answer from the server.
    // Yielding before the receive loop starts keeps this event ahead of any transcript.
    yield(StreamingTranscriptionEvent::sessionStarted());
    startReceiving();
}

// The parameters are taken by value because a coroutine keeps its own copies across a suspension,
// where references could dangle.
QCoro::Task<void> SonioxStreamingProvider::sendConfiguration(QString key, QString model,
                                                             std::optional<QString> language) {
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    // A given language wins even when it is "auto" or empty; the setting is read only when none
    // was passed. With neither, "auto" leads to a configuration without hints.
    const QString chosen =
        language ? *language : defaults().stringValue(settings::selectedLanguage).value_or(QStringLiteral("auto"));
    const QStringList terms = fetchVocabularyTerms();
    if (!terms.isEmpty()) log().debug(QStringLiteral("Added %1 vocabulary terms to context").arg(terms.size()));
    auto sending = sendText(soniox::configurationMessage(key, model, chosen, terms));
    co_await std::move(sending);
    log().notice(QStringLiteral("Sent configuration with model %1").arg(model));
}

QStringList SonioxStreamingProvider::fetchVocabularyTerms() const {
    return streamingVocabularyTerms(m_modelContext.data());
}

QCoro::Task<void> SonioxStreamingProvider::sendAudioChunk(AudioChunk chunk) { return sendBinary(std::move(chunk)); }

QCoro::Task<void> SonioxStreamingProvider::commit() {
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    log().notice(QStringLiteral("Sending finalize message (commit)"));
    auto sending = sendText(soniox::finalizeMessage());
    co_await std::move(sending);
}

}  // namespace quillsong
