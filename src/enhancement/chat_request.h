#pragma once
// The two cloud wire formats of enhancement requests: OpenAI-style chat completions
// and Anthropic messages. Building the body and reading the answer are pure; send()
// does one exchange.
#include "cloud/cloud_http.h"
#include "platform/async/cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillsong {

enum class ChatWireFormat { chatCompletions, anthropicMessages };

// "low", "minimal" or nothing, by exact model name.
std::optional<QString> reasoningEffort(const QString& modelName);

// The JSON body of one request with a system and a user message.
QJsonObject chatRequestBody(ChatWireFormat format, const QString& model, const QString& systemMessage,
                            const QString& userMessage);

// The answer's text, trimmed and passed through the model-output filter. Throws
// AIEnhancementError: enhancementFailed for an unreadable 200 answer, invalidResponse
// without an HTTP status, rateLimitExceeded for 429 (customError when the provider
// says its quota or billing is used up: no retry helps), serverError for 5xx and
// customError "HTTP <status>: <message>" otherwise. Each carries the provider's own
// error message when the body has one (else the body), with `apiKey` masked.
QString readChatAnswer(ChatWireFormat format, const HttpAnswer& answer, const QString& apiKey);

struct ChatRequest {
    ChatWireFormat format = ChatWireFormat::chatCompletions;
    QString endpoint;  // the full URL, used unchanged
    QString model;
    QString apiKey;
    QString systemMessage;
    QString userMessage;
};

inline constexpr int kEnhancementRequestTimeoutMs = 30000;

// POSTs the request and reads the answer. Throws AIEnhancementError: customError
// "Invalid provider URL" when the endpoint is no URL, transportError for a failed
// transport (with its URL error code), cancelled, and the answer errors above.
QCoro::Task<QString> sendChatRequest(ChatRequest request, CancellationToken token);

}  // namespace quillsong
