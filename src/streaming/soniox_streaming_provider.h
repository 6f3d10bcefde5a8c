#pragma once
// Soniox real-time transcription: one JSON configuration message (carrying the key,
// the model, the language hint and the vocabulary), then raw PCM binary frames, a
// finalize message when the recording stops; token messages become events.
#include "streaming/websocket_streaming_provider.h"

#include <QPointer>
#include <QStringList>

class QJsonArray;

namespace quillsong {

class DataStore;

namespace soniox {

// base + /transcribe-websocket
std::optional<QUrl> socketURL(const QString& base);
// Language hints only for a real code (not "auto", not empty); context only with terms.
QByteArray configurationMessage(const QString& key, const QString& model, const QString& language,
                                const QStringList& terms);
QByteArray finalizeMessage();  // {"type":"finalize"}

// Turns server messages into events; keeps the final text since the last commit.
struct Decoder {
    QString finalText;
    std::optional<wire::Decoded> decode(const QString& text, const Log& log);

private:
    std::optional<wire::Decoded> processTokens(const QJsonArray& tokens, const Log& log);
};

}  // namespace soniox

class SonioxStreamingProvider final : public WebSocketStreamingProvider {
public:
    // `modelContext` gives the vocabulary terms; may be null (no terms).
    explicit SonioxStreamingProvider(const StreamingProviderServices& services);

    // The model's name goes into the configuration; `language`, or the
    // `SelectedLanguage` setting when none is given, becomes the language hint.
    QCoro::Task<void> connect(TranscriptionModel model, std::optional<QString> language) override;
    QCoro::Task<void> sendAudioChunk(AudioChunk chunk) override;
    AudioSink audioSink() override { return binaryAudio(); }
    // Sends finalize; the server answers with the last tokens and a "<fin>" marker.
    QCoro::Task<void> commit() override;

    const QString& finalText() const { return m_decoder.finalText; }

private:
    QCoro::Task<void> sendConfiguration(QString key, QString model, std::optional<QString> language);
    QStringList fetchVocabularyTerms() const;
    void handleMessage(const QString& text) override { report(m_decoder.decode(text, log())); }
    void resetText() override { m_decoder.finalText.clear(); }

    QPointer<DataStore> m_modelContext;
    soniox::Decoder m_decoder;
};

}  // namespace quillsong
