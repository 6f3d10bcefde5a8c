#include "model/settings/base_url_setting.h"

#include "platform/defaults/user_defaults.h"

namespace quillsong {

QString baseURLSetting(const UserDefaults& defaults, const QString& key, const QString& defaultBase) {
    QString base = defaults.stringValue(key).value_or(QString()).trimmed();
    if (base.isEmpty()) base = defaultBase;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

}  // namespace quillsong
