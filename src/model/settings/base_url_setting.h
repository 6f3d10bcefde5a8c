#pragma once
#include <QString>

namespace quillsong {

class UserDefaults;

// A provider's base URL (scheme, host, optional port and path prefix) from the
// setting `key`, or `defaultBase` when unset or empty; never ends with '/'.
QString baseURLSetting(const UserDefaults& defaults, const QString& key, const QString& defaultBase);

}  // namespace quillsong
