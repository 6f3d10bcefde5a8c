#pragma once
// Key checks of the speech providers and the search for the first hosted model the
// user can use right away.
#include "model/model_provider.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>

#include <optional>
#include <utility>

namespace quillsong {

class APIKeyManager;

// How long the search for a usable hosted model may wait on the network in total.
inline constexpr std::chrono::milliseconds kDefaultVerificationBudget{4000};

// The request that proves a key works and the status it must answer (always 200);
// nothing for providers without a key check or a key that cannot form a request.
std::optional<std::pair<QNetworkRequest, int>> verifyAPIKeyRequest(const QString& key, ModelProvider provider);

// Whether the provider accepts the key, and when not, why, in words for the user
// (never holding the key). A key that works but lacks a permission the check itself
// needs is valid, with that said as the reason.
struct APIKeyCheckResult {
    bool isValid = false;
    std::optional<QString> reason;
};

// One attempt, no retry; every failure (no request, transport error, time-out, other
// status) is invalid. `limit` bounds the whole exchange.
QCoro::Task<APIKeyCheckResult> checkAPIKey(QString key, ModelProvider provider,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt);
// True when the provider answers the check with the expected status.
QCoro::Task<bool> verifyAPIKey(QString key, ModelProvider provider,
                               std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The first cloud provider, in the order Groq, Mistral, Gemini, Deepgram, OpenAI,
// ElevenLabs, Soniox, whose key is in the keychain, or whose environment key passes its
// check, with that provider's default model name. Nothing when none qualifies. The
// checks share `budget`: each is cut off when it runs out, and once it is spent only
// keychain keys count, so a caller never waits on the network much longer than that.
QCoro::Task<std::optional<std::pair<ModelProvider, QString>>> defaultVerificationModel(
    APIKeyManager& keys, std::chrono::milliseconds budget = kDefaultVerificationBudget);

}  // namespace quillsong
