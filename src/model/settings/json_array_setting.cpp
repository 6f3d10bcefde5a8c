#include "model/settings/json_array_setting.h"

#include "platform/defaults/user_defaults.h"

#include <QJsonDocument>

namespace quillsong {

std::optional<QJsonArray> readJsonArraySetting(const UserDefaults& defaults, const QString& key, QString* error) {
    if (!defaults.hasStoredValue(key)) return QJsonArray();
    const auto bytes = defaults.dataValue(key);
    if (!bytes) {
        if (error) *error = QStringLiteral("The setting \"%1\" does not hold data.").arg(key);
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isArray()) {
        if (error)
            *error = parse.error != QJsonParseError::NoError
                         ? QStringLiteral("The setting \"%1\" is not valid JSON: %2").arg(key, parse.errorString())
                         : QStringLiteral("The setting \"%1\" is not a JSON list.").arg(key);
        return std::nullopt;
    }
    return document.array();
}

void writeJsonArraySetting(UserDefaults& defaults, const QString& key, const QJsonArray& array) {
    defaults.set(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace quillsong
