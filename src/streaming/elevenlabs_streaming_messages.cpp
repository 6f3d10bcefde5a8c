#include "streaming/elevenlabs_streaming_provider.h"

#include "platform/log/log.h"

namespace quillsong::elevenlabs {

std::optional<QUrl> socketURL(const QString& base, const std::optional<QString>& language) {
    QList<QPair<QString, QString>> query{{QStringLiteral("model_id"), QStringLiteral("scribe_v2_realtime")},
                                         {QStringLiteral("audio_format"), QStringLiteral("pcm_16000")},
                                         // Only our commit ends a segment, so the committed text that
                                         // follows it is the whole rest of the dictation.
                                         {QStringLiteral("commit_strategy"), QStringLiteral("manual")}};
    if (const auto code = wire::chosenLanguage(language)) query.append({QStringLiteral("language_code"), *code});
    return wire::socketURL(base, QStringLiteral("/v1/speech-to-text/realtime"), query);
}

namespace {
QByteArray chunkMessage(const QByteArray& audio, bool commit) {
    return wire::compact(QJsonObject{{QStringLiteral("message_type"), QStringLiteral("input_audio_chunk")},
                                     {QStringLiteral("audio_base_64"), QString::fromLatin1(audio.toBase64())},
                                     {QStringLiteral("commit"), commit},
                                     {QStringLiteral("sample_rate"), 16000}});
}

bool isErrorType(const QString& type) {
    static const QStringList types{QStringLiteral("error"),
                                   QStringLiteral("auth_error"),
                                   QStringLiteral("quota_exceeded"),
                                   QStringLiteral("rate_limited"),
                                   QStringLiteral("resource_exhausted"),
                                   QStringLiteral("session_time_limit_exceeded"),
                                   QStringLiteral("input_error"),
                                   QStringLiteral("chunk_size_exceeded"),
                                   QStringLiteral("transcriber_error"),
                                   QStringLiteral("insufficient_audio_activity"),
                                   QStringLiteral("commit_throttled"),
                                   QStringLiteral("unaccepted_terms"),
                                   QStringLiteral("unaccepted_terms_error"),
                                   QStringLiteral("invalid_request"),
                                   QStringLiteral("queue_overflow")};
    return types.contains(type);
}

// The server's text of an error message: the `error` member (older servers: `message`).
QString errorText(const QJsonObject& object, const QString& fallback) {
    if (const auto text = wire::stringMember(object, "error"); text && !text->isEmpty()) return *text;
    return wire::stringMember(object, "message").value_or(fallback);
}
}  // namespace

QByteArray audioMessage(const QByteArray& chunk) { return chunkMessage(chunk, false); }

QByteArray commitMessage() { return chunkMessage({}, true); }

wire::Opening readOpening(const StreamingWebSocket::Message& first) {
    if (first.binary) return {};
    const auto object = wire::parseObject(first.text);
    if (!object) return {};
    const auto type = wire::stringMember(*object, "message_type");
    if (!type) return {};
    if (*type == QLatin1String("session_started")) return {true, std::nullopt};
    // Every error type the server sends (quota_exceeded, rate_limited, ...) is told,
    // not only the two general ones.
    if (isErrorType(*type)) {
        const bool general = *type == QLatin1String("error") || *type == QLatin1String("auth_error");
        return {false, errorText(*object, general ? QStringLiteral("Unknown error") : *type)};
    }
    return {};
}

std::optional<wire::Decoded> decode(const QString& text, const Log& log) {
    const auto object = wire::parseObject(text);
    const auto type = object ? wire::stringMember(*object, "message_type") : std::nullopt;
    if (!type) {
        log.error(QStringLiteral("Received unparseable message"));
        return std::nullopt;
    }
    if (*type == QLatin1String("partial_transcript")) {
        if (const auto t = wire::stringMember(*object, "text")) return wire::partial(*t);
        return std::nullopt;
    }
    if (*type == QLatin1String("committed_transcript") ||
        *type == QLatin1String("committed_transcript_with_timestamps")) {
        if (const auto t = wire::stringMember(*object, "text")) return wire::committed(*t);
        return std::nullopt;
    }
    if (isErrorType(*type)) {
        const QString message = errorText(*object, *type);
        log.error(QStringLiteral("Server error: %1 - %2").arg(*type, message));
        return wire::serverError(message);
    }
    log.debug(QStringLiteral("Unhandled message type: %1").arg(*type));
    return std::nullopt;
}

}  // namespace quillsong::elevenlabs
