#include "model/credentials/model_provider_key_check.h"

#include "model/credentials/api_key_manager.h"
#include "model/credentials/key_check.h"

#include <QElapsedTimer>

namespace quillsong {

std::optional<std::pair<QNetworkRequest, int>> verifyAPIKeyRequest(const QString& key, ModelProvider provider) {
    const std::optional<QString> name = apiKeyProviderName(provider);
    if (!name) return std::nullopt;
    const std::optional<KeyCheckEndpoint> endpoint = speechKeyCheckEndpoint(*name);
    if (!endpoint) return std::nullopt;
    std::optional<QNetworkRequest> request = makeKeyCheckRequest(*endpoint, key);
    if (!request) return std::nullopt;
    return std::pair{*request, 200};
}

QCoro::Task<APIKeyCheckResult> checkAPIKey(QString key, ModelProvider provider,
                                           std::optional<std::chrono::milliseconds> limit) {
    const std::optional<QString> name = apiKeyProviderName(provider);
    const std::optional<KeyCheckEndpoint> endpoint = name ? speechKeyCheckEndpoint(*name) : std::nullopt;
    std::optional<KeyCheckAnswer> checked;
    if (endpoint) {
        auto send = checkKeyAtEndpoint(*endpoint, key, limit);
        checked = co_await std::move(send);
    }
    if (!checked) co_return APIKeyCheckResult{false, QStringLiteral("The key holds characters that cannot be sent")};
    const KeyCheckAnswer& answer = *checked;
    if (answer.ok()) co_return APIKeyCheckResult{true, std::nullopt};
    if (refusedOnlyForPermission(*endpoint, answer)) co_return APIKeyCheckResult{true, permissionNote(*endpoint)};
    if (!answer.isHTTP)
        co_return APIKeyCheckResult{
            false, answer.error.isEmpty()
                       ? QStringLiteral("The provider did not answer")
                       : QString(QStringLiteral("The provider could not be reached: ") + answer.error)};
    if (answer.status == 401 || answer.status == 403)
        co_return APIKeyCheckResult{false, QStringLiteral("The provider refused the key (HTTP %1)").arg(answer.status)};
    co_return APIKeyCheckResult{false, QStringLiteral("The provider answered with HTTP status %1").arg(answer.status)};
}

QCoro::Task<bool> verifyAPIKey(QString key, ModelProvider provider, std::optional<std::chrono::milliseconds> limit) {
    auto checking = checkAPIKey(std::move(key), provider, limit);
    const APIKeyCheckResult result = co_await std::move(checking);
    co_return result.isValid;
}

QCoro::Task<std::optional<std::pair<ModelProvider, QString>>> defaultVerificationModel(
    APIKeyManager& keys, std::chrono::milliseconds budget) {
    QElapsedTimer clock;
    clock.start();
    static const std::pair<ModelProvider, const char*> order[] = {
        {ModelProvider::groq, "whisper-large-v3-turbo"},   {ModelProvider::mistral, "voxtral-mini-latest"},
        {ModelProvider::gemini, "gemini-3-flash-preview"}, {ModelProvider::deepgram, "nova-3"},
        {ModelProvider::openAI, "gpt-4o-mini-transcribe"}, {ModelProvider::elevenLabs, "scribe_v2"},
        {ModelProvider::soniox, "stt-async-v4"},
    };
    for (const auto& [provider, model] : order) {
        const QString name = apiKeyProviderName(provider).value_or(QString());
        const std::optional<QString> key = keys.getAPIKey(name);
        if (!key) continue;
        const std::pair<ModelProvider, QString> choice{provider, QString::fromLatin1(model)};
        switch (keys.apiKeySource(name)) {
        case APIKeySource::keychain: co_return choice;
        case APIKeySource::environment: {
            const std::chrono::milliseconds left = budget - std::chrono::milliseconds(clock.elapsed());
            if (left <= std::chrono::milliseconds::zero()) break;  // spent: only stored keys count now
            auto check = verifyAPIKey(*key, provider, left);
            if (co_await std::move(check)) co_return choice;
            break;
        }
        case APIKeySource::none: break;
        }
    }
    co_return std::nullopt;
}

}  // namespace quillsong
