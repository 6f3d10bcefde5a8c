/*
 * Builds the Soniox configuration and finalize messages and turns the server's token batches into
 * events. Final tokens are added to finalText for good, while pending ones appear only in the
 * partial event of their own batch. A "<fin>" token or a finished message commits finalText and
 * empties it for the next segment.
 */
#include "streaming/soniox_streaming_provider.h"

#include "platform/log/log.h"

#include <QJsonArray>

namespace quillsong::soniox {

std::optional<QUrl> socketURL(const QString& base) {
    return wire::socketURL(base, QStringLiteral("/transcribe-websocket"));
}

QByteArray configurationMessage(const QString& key, const QString& model, const QString& language,
                                const QStringList& terms) {
    // The key travels inside this message, so the result must not be logged. The format fields
    // must match the binary audio frames that follow: 16-bit samples, 16000 a second, one channel.
    QJsonObject config{{QStringLiteral("api_key"), key},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("audio_format"), QStringLiteral("pcm_s16le")},
                       {QStringLiteral("sample_rate"), 16000},
                       {QStringLiteral("num_channels"), 1},
                       {QStringLiteral("enable_language_identification"), true}};
    // For "en" this adds the hints ["en"] and makes them strict. For "auto" both fields are absent
    // and the server identifies the language by itself.
    if (const auto code = wire::chosenLanguage(language)) {
        config.insert(QStringLiteral("language_hints"), QJsonArray{*code});
        config.insert(QStringLiteral("language_hints_strict"), true);
    }
    if (!terms.isEmpty())
        config.insert(QStringLiteral("context"),
                      QJsonObject{{QStringLiteral("terms"), QJsonArray::fromStringList(terms)}});
    return wire::compact(config);
}

QByteArray finalizeMessage() {
    return wire::compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("finalize")}});
}

std::optional<wire::Decoded> Decoder::decode(const QString& text, const Log& log) {
    const auto object = wire::parseObject(text);
    if (!object) {
        log.error(QStringLiteral("Received unparseable message"));
        return std::nullopt;
    }
    const QJsonValue code = object->value(QLatin1String("error_code"));
    // Only a whole number counts as an error code: 401 passes, but 401.5 does not, since
    // toInteger() gives 0 for it. A code of 0 also counts as an error.
    if (code.isDouble() && code.toDouble() == double(code.toInteger())) {
        const QString message = wire::stringMember(*object, "error_message")
                                    .value_or(QStringLiteral("Unknown error (code %1)").arg(code.toInteger()));
        log.error(QStringLiteral("Server error: %1").arg(message));
        return wire::serverError(message);
    }
    // The comparison needs a JSON true; 1 or "true" does not match. Tokens in the same message are
    // not read.
    if (object->value(QLatin1String("finished")) == QJsonValue(true)) {
        log.notice(QStringLiteral("Received finished signal - session complete"));
        return wire::committed(std::exchange(finalText, QString()));
    }
    const QJsonValue tokens = object->value(QLatin1String("tokens"));
    if (tokens.isArray()) {
        const QJsonArray list = tokens.toArray();
        // One element that is not an object rejects the whole batch. An empty array passes this
        // test, so it is dropped separately, without the log line below.
        if (std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); })) {
            if (list.isEmpty()) return std::nullopt;
            return processTokens(list, log);
        }
    }
    log.debug(QStringLiteral("Received message without tokens array"));
    return std::nullopt;
}

// With finalText "Hi", a final " the" and a pending "re" make finalText "Hi the" and report "Hi
// there". The next batch brings "re" as final, and finalText becomes "Hi there".
std::optional<wire::Decoded> Decoder::processTokens(const QJsonArray& tokens, const Log& log) {
    QString finalPart;
    QString pendingPart;
    bool marker = false;
    for (const QJsonValue& value : tokens) {
        const QJsonObject token = value.toObject();
        const auto text = wire::stringMember(token, "text");
        if (!text) continue;
        if (*text == QLatin1String("<fin>")) {
            log.debug(QStringLiteral("Received <fin> marker in token batch"));
            marker = true;
            continue;
        }
        // A token with is_final missing or not a JSON true counts as pending.
        if (token.value(QLatin1String("is_final")) == QJsonValue(true)) finalPart += *text;
        else pendingPart += *text;
    }
    finalText += finalPart;
    // The marker acts after the loop, so final tokens on either side of it are committed, while
    // pending text in that batch is dropped. A batch with only final tokens and no marker reports
    // nothing.
    if (marker) return wire::committed(std::exchange(finalText, QString()));
    if (!pendingPart.isEmpty()) return wire::partial(finalText + pendingPart);
    return std::nullopt;
}

}  // namespace quillsong::soniox
