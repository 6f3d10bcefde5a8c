#pragma once
#include "cloud/cloud_client_services.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>

namespace quillsong {

// Transcribes with a user-defined OpenAI-compatible endpoint: the model's own URL,
// used exactly as stored, and the model's own key (an empty bearer token when none is
// stored). Only http and https URLs are used.
class OpenAICompatibleTranscriptionService {
public:
    static const QString errorDomain;  // "OpenAICompatibleTranscriptionService"

    explicit OpenAICompatibleTranscriptionService(cloud::ClientServices services) : m_services(services) {}
    QCoro::Task<QString> transcribe(QString audioPath, CustomCloudModel model, CancellationToken token = {});

private:
    cloud::ClientServices m_services;
};

}  // namespace quillsong
