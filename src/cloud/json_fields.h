#pragma once
#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

namespace quillsong::cloud {

// The body as a JSON document; nullopt (with the reason in `why`) when it is not JSON.
std::optional<QJsonDocument> parseJson(const QByteArray& body, QString* why);
// The string member `field` of a JSON object body; nullopt, with the reason in
// `why`, when the body is not a JSON object or the member is missing or not a string.
std::optional<QString> decodeStringField(const QByteArray& body, const QString& field, QString* why);

}  // namespace quillsong::cloud
