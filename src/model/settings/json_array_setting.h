#pragma once
#include <QJsonArray>
#include <QString>
#include <optional>

namespace quillsong {

class UserDefaults;

// A setting that holds a JSON array encoded as a data value. Absent: an empty array.
// Present but not readable (not data, not JSON, not an array): none, with the reason
// in `error`; the stored value is left as it is.
std::optional<QJsonArray> readJsonArraySetting(const UserDefaults& defaults, const QString& key, QString* error);
void writeJsonArraySetting(UserDefaults& defaults, const QString& key, const QJsonArray& array);

}  // namespace quillsong
