#include "cloud/openai_compatible_transcription_service.h"

#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/openai_transcription_service.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& openaiCompatibleTranscriptionServiceLog() {
    static const Log log("OpenAICompatibleService");
    return log;
}
}  // namespace

const QString OpenAICompatibleTranscriptionService::errorDomain =
    QStringLiteral("OpenAICompatibleTranscriptionService");

QCoro::Task<QString> OpenAICompatibleTranscriptionService::transcribe(QString audioPath, CustomCloudModel model,
                                                                      CancellationToken token) {
    const QUrl url(model.apiEndpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Other schemes (file:, data:, ...) would let the network manager read or post
    // somewhere that is not a transcription server.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw CloudFailure(errorDomain, -1, QStringLiteral("Invalid API endpoint URL"));

    OpenAIStyleRequest call;
    call.label = QStringLiteral("OpenAI-compatible");
    call.log = &openaiCompatibleTranscriptionServiceLog();
    call.url = url;
    call.apiKey = m_services.keys.getCustomModelAPIKey(model.id).value_or(QString());
    call.defaults = &m_services.defaults;
    call.modelName = model.modelName;
    call.timeoutMs = cloud::requestTimeoutMs(60000);
    auto uploading = sendOpenAIStyleRequest(call, audioPath, token);
    co_return co_await std::move(uploading);
}

}  // namespace quillsong
