/*
 * Carries one enhancement request to a cloud provider and turns what comes back into text or an
 * AIEnhancementError. sendChatRequest checks the endpoint, sets the headers and body for the wire
 * format, sends them once and passes the answer to readChatAnswer. That reads a 200 through
 * answerText and any other status through providerError. The same format must serve for building
 * and reading, because the two formats keep the text in different members. Nothing is retried
 * here; the error case carries what a retry decision needs.
 */
#include "enhancement/chat_request.h"

#include "cloud/cloud_errors.h"
#include "enhancement/enhancement_error.h"
#include "enhancement/model_output_filter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace quillsong {

namespace {

// What an error answer's JSON says: OpenAI-style and Anthropic `error.message` (or
// Anthropic's `error.type`), a plain `error` text, or a top-level `message`.
struct ProviderError {
    QString message;  // empty when the body says nothing readable
    bool quotaExhausted = false;
};

QJsonObject message(const QString& role, const QString& content) {
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// The text of a 200 answer, or nothing when any member is missing, empty or of
// another type.
std::optional<QString> answerText(ChatWireFormat format, const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();
    QJsonValue text;
    if (format == ChatWireFormat::anthropicMessages) {
        const QJsonValue content = root.value(QStringLiteral("content"));
        if (!content.isArray() || content.toArray().isEmpty() || !content.toArray().first().isObject())
            return std::nullopt;
        text = content.toArray().first().toObject().value(QStringLiteral("text"));
    } else {
        // Only the first choice counts: {"choices":[{"message":{"content":"Hi"}}]} gives "Hi".
        const QJsonValue choices = root.value(QStringLiteral("choices"));
        if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
            return std::nullopt;
        const QJsonValue messageValue = choices.toArray().first().toObject().value(QStringLiteral("message"));
        if (!messageValue.isObject()) return std::nullopt;
        text = messageValue.toObject().value(QStringLiteral("content"));
    }
    // An empty string still passes here; readChatAnswer is what turns it away.
    if (!text.isString()) return std::nullopt;
    return text.toString();
}

// Parse errors are not reported: a body that is not JSON becomes an empty object, the message
// stays empty, and readChatAnswer chooses what to show instead.
ProviderError providerError(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Some answers wrap the error in an array, so [{"error":{"message":"bad key"}}] is read as
    // "bad key". An empty array gives an undefined value, which reads as an empty object.
    const QJsonValue root = document.isArray() ? document.array().at(0) : QJsonValue(document.object());
    const QJsonValue error = root.toObject().value(QStringLiteral("error"));
    ProviderError said;
    if (error.isString()) {
        said.message = error.toString();
    } else {
        const QJsonObject object = error.toObject();
        said.message = object.value(QStringLiteral("message")).toString();
        const QString type = object.value(QStringLiteral("type")).toString();
        // `code` may be a string or a number. Going through QVariant turns 429 into "429", where
        // QJsonValue::toString() would give an empty text.
        const QString code = object.value(QStringLiteral("code")).toVariant().toString();
        // Anthropic names the kind in `type`; with no message, that is what there is.
        if (said.message.isEmpty()) said.message = type;
        for (const QString& kind : {type, code})
            if (kind == QLatin1String("insufficient_quota") || kind.startsWith(QLatin1String("billing_")))
                said.quotaExhausted = true;
    }
    if (said.message.isEmpty()) said.message = root.toObject().value(QStringLiteral("message")).toString();
    // Catches billing trouble that is told only in the wording. The flag changes the outcome for
    // status 429 alone.
    if (said.message.contains(QLatin1String("billing"), Qt::CaseInsensitive)) said.quotaExhausted = true;
    said.message = said.message.trimmed();
    return said;
}

}  // namespace

// The comparison is exact and case-sensitive, so a name with a vendor prefix, such as
// "openai/gpt-oss-120b", gets no effort.
std::optional<QString> reasoningEffort(const QString& modelName) {
    if (modelName == u"gemini-2.5-flash" || modelName == u"gemini-2.5-flash-lite") return QStringLiteral("low");
    if (modelName == u"gpt-5-mini" || modelName == u"gpt-5-nano") return QStringLiteral("minimal");
    if (modelName == u"gpt-oss-120b") return QStringLiteral("low");
    return std::nullopt;
}

QJsonObject chatRequestBody(ChatWireFormat format, const QString& model, const QString& systemMessage,
                            const QString& userMessage) {
    // Anthropic takes the system text as a member of its own, not as a message, and requires
    // max_tokens, which caps the length of the answer.
    if (format == ChatWireFormat::anthropicMessages) {
        return QJsonObject{
            {QStringLiteral("model"), model},
            {QStringLiteral("max_tokens"), 8192},
            {QStringLiteral("system"), systemMessage},
            {QStringLiteral("messages"), QJsonArray{message(QStringLiteral("user"), userMessage)}},
        };
    }
    // The temperature goes by a lower-cased prefix, unlike the exact names of reasoningEffort:
    // "gpt-5-nano" gets 1.0 and "gemini-2.5-flash" gets 0.3.
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{message(QStringLiteral("system"), systemMessage), message(QStringLiteral("user"), userMessage)}},
        {QStringLiteral("temperature"), model.toLower().startsWith(u"gpt-5") ? 1.0 : 0.3},
        {QStringLiteral("stream"), false},
    };
    // For a model without an effort the member is left out altogether, not sent as null.
    if (const auto effort = reasoningEffort(model)) body.insert(QStringLiteral("reasoning_effort"), *effort);
    return body;
}

QString readChatAnswer(ChatWireFormat format, const HttpAnswer& answer, const QString& apiKey) {
    if (answer.status <= 0) throw AIEnhancementError::invalidResponse();
    if (answer.status == 200) {
        const std::optional<QString> text = answerText(format, answer.body);
        if (!text || text->isEmpty()) throw AIEnhancementError::enhancementFailed();
        return filterModelOutput(text->trimmed());
    }
    // The server's own words; a key it echoes back is masked.
    const ProviderError said = providerError(answer.body);
    const QString message = cloud::redacted(said.message, apiKey);
    if (answer.status == 429) {
        // An exhausted quota or balance does not pass with a retry.
        if (said.quotaExhausted)
            throw AIEnhancementError::customError(
                QStringLiteral("The AI provider's quota or credit is used up (HTTP 429): ") + message);
        throw AIEnhancementError::rateLimitExceeded(message);
    }
    // The raw body is not used for these: without a readable message the user sees only the fixed
    // sentence of serverError.
    if (answer.status >= 500 && answer.status <= 599) throw AIEnhancementError::serverError(message);
    // The raw body needs masking of its own, since the masking above covered only the extracted
    // message. A 404 with {"message":"no such model"} ends as "HTTP 404: no such model".
    const QString body =
        message.isEmpty()
            ? cloud::redacted(cloud::bodyText(answer.body, QStringLiteral("Could not decode error response.")), apiKey)
            : message;
    throw AIEnhancementError::customError(QStringLiteral("HTTP %1: ").arg(answer.status) + body);
}

// The request and the token are taken by value so that they live in the coroutine frame while the
// exchange is suspended; references could dangle by the time the answer is read.
QCoro::Task<QString> sendChatRequest(ChatRequest request, CancellationToken token) {
    const QUrl url(request.endpoint, QUrl::StrictMode);
    // Validity alone is not enough: "v1/chat/completions" is a valid relative QUrl, but has
    // neither scheme nor host to connect to.
    if (request.endpoint.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw AIEnhancementError::customError(QStringLiteral("Invalid provider URL"));

    QNetworkRequest http = cloud::makeRequest(url, cloud::requestTimeoutMs(kEnhancementRequestTimeoutMs));
    http.setRawHeader("Content-Type", "application/json");
    if (request.format == ChatWireFormat::anthropicMessages) {
        http.setRawHeader("x-api-key", request.apiKey.toUtf8());
        http.setRawHeader("anthropic-version", "2023-06-01");
    } else {
        // With an empty key the header is left out, so a server that needs no key does not receive
        // a bare "Bearer ".
        if (!request.apiKey.isEmpty()) http.setRawHeader("Authorization", "Bearer " + request.apiKey.toUtf8());
    }
    const QByteArray body =
        QJsonDocument(chatRequestBody(request.format, request.model, request.systemMessage, request.userMessage))
            .toJson(QJsonDocument::Compact);

    HttpAnswer answer;
    try {
        auto sending = cloud::send(QByteArrayLiteral("POST"), http, body, token);
        answer = co_await std::move(sending);
    } catch (const NetworkTransportError& error) {
        // The number of the kind is what isRetryableTransport compares later, so the enumerator
        // values must stay equal to the URL error codes.
        throw AIEnhancementError::transportError(static_cast<int>(error.kind()), error.localizedDescription());
    } catch (const TranscriptionError&) {
        // The only other failure of the exchange is the caller's cancellation.
        throw AIEnhancementError::cancelled();
    }
    co_return readChatAnswer(request.format, answer, request.apiKey);
}

}  // namespace quillsong
