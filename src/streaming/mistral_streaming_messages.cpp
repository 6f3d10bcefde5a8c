/*
 * Builds the JSON messages sent to Mistral and translates the server's replies into an opening
 * result or transcript events. The build functions and readOpening() keep no state. The Decoder
 * does: each delta extends its running text, and the closing message takes that text out, so one
 * Decoder must see a session's messages in order.
 */
#include "streaming/mistral_streaming_provider.h"

#include "platform/log/log.h"

namespace quillsong::mistral {

const QString modelName = QStringLiteral("voxtral-mini-transcribe-realtime-2602");

std::optional<QUrl> socketURL(const QString& base) {
    return wire::socketURL(base, QStringLiteral("/v1/audio/transcriptions/realtime"),
                           {{QStringLiteral("model"), modelName}});
}

// Describes the bytes that audioMessage() carries, so the two must agree. At 16000 samples a
// second and two bytes a sample, one second of one channel is 32000 bytes before base64.
QByteArray sessionUpdateMessage() {
    const QJsonObject format{{QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
                             {QStringLiteral("sample_rate"), 16000}};
    return wire::compact(
        QJsonObject{{QStringLiteral("type"), QStringLiteral("session.update")},
                    {QStringLiteral("session"), QJsonObject{{QStringLiteral("audio_format"), format}}}});
}

QByteArray audioMessage(const QByteArray& chunk) {
    return wire::compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio.append")},
                                     {QStringLiteral("audio"), QString::fromLatin1(chunk.toBase64())}});
}

QByteArray endOfAudioMessage() {
    return wire::compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio.end")}});
}

// An error object without either text falls through to the outer message:
// {"error":{"code":5},"message":"busy"} gives "busy".
QString errorMessage(const QJsonObject& message) {
    const QJsonValue error = message.value(QLatin1String("error"));
    if (error.isObject()) {
        if (const auto text = wire::stringMember(error.toObject(), "message")) return *text;
        if (const auto text = wire::stringMember(error.toObject(), "detail")) return *text;
    }
    if (error.isString()) return error.toString();
    if (const auto text = wire::stringMember(message, "message")) return *text;
    return QStringLiteral("Unknown error");
}

// Only session.created yields true, and only an error carries text. A binary frame, unreadable
// JSON, a missing type or any other type gives a default Opening.
wire::Opening readOpening(const StreamingWebSocket::Message& first) {
    if (first.binary) return {};
    const auto object = wire::parseObject(first.text);
    const auto type = object ? wire::stringMember(*object, "type") : std::nullopt;
    if (!type) return {};
    if (*type == QLatin1String("session.created")) return {true, std::nullopt};
    if (*type == QLatin1String("error")) return {false, errorMessage(*object)};
    return {};
}

std::optional<wire::Decoded> Decoder::decode(const QString& text, const Log& log) {
    const auto object = wire::parseObject(text);
    const auto type = object ? wire::stringMember(*object, "type") : std::nullopt;
    if (!type) {
        log.error(QStringLiteral("Received unparseable message"));
        return std::nullopt;
    }
    if (*type == QLatin1String("transcription.text.delta")) {
        const auto delta = wire::stringMember(*object, "text");
        if (!delta) return std::nullopt;
        // The server sends only the new piece, but the event carries the whole text so far: "Hel"
        // then "lo" reports "Hel" and then "Hello".
        accumulatedText += *delta;
        return wire::partial(accumulatedText);
    }
    if (*type == QLatin1String("transcription.done")) {
        // Taking and clearing in one step lets the next transcription start empty. The committed
        // text comes from the deltas alone, so it is empty if none arrived.
        const QString done = std::exchange(accumulatedText, QString());
        return wire::committed(done);
    }
    if (*type == QLatin1String("transcription.segment")) return std::nullopt;
    if (*type == QLatin1String("transcription.language")) {
        if (const auto language = wire::stringMember(*object, "language"))
            log.notice(QStringLiteral("Detected language: %1").arg(*language));
        return std::nullopt;
    }
    if (*type == QLatin1String("session.updated")) {
        log.notice(QStringLiteral("Session updated acknowledged"));
        return std::nullopt;
    }
    // An error leaves the accumulated text in place; only transcription.done or the provider's
    // resetText() clears it.
    if (*type == QLatin1String("error")) {
        const QString message = errorMessage(*object);
        log.error(QStringLiteral("Server error: %1").arg(message));
        return wire::serverError(message);
    }
    log.debug(QStringLiteral("Unhandled message type: %1").arg(*type));
    return std::nullopt;
}

}  // namespace quillsong::mistral
