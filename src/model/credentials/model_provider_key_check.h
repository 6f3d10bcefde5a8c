#pragma once
// Key checks of the speech providers and the search for the first hosted model the
// user can use right away.
#include "model/model_provider.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <optional>
#include <utility>

namespace quillsong {

class APIKeyManager;

// The request that proves a key works and the status it must answer (always 200);
// nothing for providers without a key check or a key that cannot form a request.
std::optional<std::pair<QNetworkRequest, int>> verifyAPIKeyRequest(const QString& key, ModelProvider provider);

// Whether the provider accepts the key, and when not, why, in words for the user
// (never holding the key).
struct APIKeyCheckResult {
    bool isValid = false;
    std::optional<QString> reason;
};

// One attempt, no retry; every failure (no request, transport error, time-out, other
// status) is invalid.
QCoro::Task<APIKeyCheckResult> checkAPIKey(QString key, ModelProvider provider);
// True when the provider answers the check with the expected status.
QCoro::Task<bool> verifyAPIKey(QString key, ModelProvider provider);

// The first cloud provider, in the order Groq, Mistral, Gemini, Deepgram, OpenAI,
// ElevenLabs, Soniox, whose key is in the keychain, or whose environment key passes its
// check, with that provider's default model name. Nothing when none qualifies.
QCoro::Task<std::optional<std::pair<ModelProvider, QString>>> defaultVerificationModel(APIKeyManager& keys);
QCoro::Task<std::optional<std::pair<ModelProvider, QString>>> defaultVerificationModel();

}  // namespace quillsong
