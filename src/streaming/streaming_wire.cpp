#include "streaming/streaming_wire.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace quillsong::wire {

std::optional<QString> utf8Text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QJsonObject> parseObject(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

std::optional<QString> stringMember(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<QUrl> socketURL(const QString& base, const QString& path, const QList<QPair<QString, QString>>& query) {
    QByteArray text = base.toUtf8() + path.toUtf8();
    for (qsizetype i = 0; i < query.size(); ++i)
        text += (i == 0 ? "?" : "&") + QUrl::toPercentEncoding(query[i].first) + "=" +
                QUrl::toPercentEncoding(query[i].second);
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")))
        return std::nullopt;
    return url;
}

std::optional<QString> chosenLanguage(const std::optional<QString>& language) {
    if (!language || language->isEmpty() || *language == QLatin1String("auto")) return std::nullopt;
    return language;
}

}  // namespace quillsong::wire
