#pragma once
// The cloud clients with a wire format of their own (the OpenAI-style ones have
// their own headers). Each keeps no state between calls.
#include "cloud/cloud_client_services.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillsong {

// What Deepgram is asked for: the catalogue's "nova-3-multilingual" is no model of
// Deepgram's; it is model nova-3 with language "multi" in place of the user's language.
struct DeepgramModelChoice {
    QString model;
    std::optional<QString> language;
};
DeepgramModelChoice deepgramModelChoice(const QString& catalogueName, const std::optional<QString>& language);

// Deepgram pre-recorded API: the WAV file as the raw body of POST /v1/listen.
class DeepgramTranscriptionService {
public:
    explicit DeepgramTranscriptionService(cloud::ClientServices services) : m_services(services) {}
    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});
    // The request URL with its query, in the order the API documents.
    static QUrl requestURL(const QString& baseURL, const QString& modelName, const std::optional<QString>& language);

private:
    cloud::ClientServices m_services;
};

// ElevenLabs speech-to-text: multipart upload with model_id, temperature,
// tag_audio_events and an optional language_code.
class ElevenLabsTranscriptionService {
public:
    explicit ElevenLabsTranscriptionService(cloud::ClientServices services) : m_services(services) {}
    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});

private:
    cloud::ClientServices m_services;
};

// Gemini generateContent with the audio inline as Base64 and a fixed instruction.
class GeminiTranscriptionService {
public:
    explicit GeminiTranscriptionService(cloud::ClientServices services) : m_services(services) {}
    static const QString instruction;
    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});

private:
    cloud::ClientServices m_services;
};

// Mistral audio transcription: multipart upload with the model and the file.
class MistralTranscriptionService {
public:
    explicit MistralTranscriptionService(cloud::ClientServices services) : m_services(services) {}
    static const QString errorDomain;  // "MistralTranscriptionService"
    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});

private:
    cloud::ClientServices m_services;
};

// Soniox asynchronous file API: upload, create a job, poll its status, fetch the
// transcript, then delete the job and the file. Vocabulary terms and the language go
// into the job as hints.
class SonioxTranscriptionService {
public:
    // The user's vocabulary words as stored; an empty list when they cannot be read.
    using VocabularySource = std::function<QStringList()>;

    explicit SonioxTranscriptionService(cloud::ClientServices services, VocabularySource vocabulary = {},
                                        int pollIntervalMs = 1000, int maxWaitMs = 300000);

    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});

    // Trimmed, without empty words, one per lower-cased form (the first in the
    // locale's sort order wins, spelled as stored), sorted.
    static QStringList vocabularyTerms(QStringList words);

private:
    QCoro::Task<QString> uploadFile(QString base, QString audioPath, QString key, CancellationToken token);
    QCoro::Task<QString> createTranscription(QString base, QString fileID, QString key, QString modelName,
                                             CancellationToken token);
    QCoro::Task<void> waitForCompletion(QString base, QString jobID, QString key, CancellationToken token);
    QCoro::Task<QString> fetchTranscript(QString base, QString jobID, QString key, CancellationToken token);
    // Deletes the job, then the uploaded file; a delete that fails is logged.
    static QCoro::Task<void> deleteUploads(QString base, QString key, std::optional<QString> fileID,
                                           std::optional<QString> jobID);

    cloud::ClientServices m_services;
    VocabularySource m_vocabulary;
    int m_pollIntervalMs;
    int m_maxWaitMs;
};

}  // namespace quillsong
