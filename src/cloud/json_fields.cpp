#include "cloud/json_fields.h"

#include <QJsonObject>

namespace quillsong::cloud {

std::optional<QJsonDocument> parseJson(const QByteArray& body, QString* why) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (why) *why = QStringLiteral("The data is not valid JSON: ") + error.errorString();
        return std::nullopt;
    }
    return document;
}

std::optional<QString> decodeStringField(const QByteArray& body, const QString& field, QString* why) {
    const auto document = parseJson(body, why);
    if (!document) return std::nullopt;
    if (!document->isObject()) {
        if (why) *why = QStringLiteral("The data is not a JSON object.");
        return std::nullopt;
    }
    const QJsonValue value = document->object().value(field);
    if (!value.isString()) {
        if (why)
            *why = value.isUndefined() ? QStringLiteral("No value for key \"%1\".").arg(field)
                                       : QStringLiteral("The value for key \"%1\" is not a string.").arg(field);
        return std::nullopt;
    }
    return value.toString();
}

}  // namespace quillsong::cloud
