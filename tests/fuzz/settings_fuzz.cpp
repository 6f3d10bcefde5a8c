// settings.json as found on disk, and every stored value read as each type.
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_target.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(settings) {
    UserDefaults defaults(fuzz::writtenToFile(data, QStringLiteral("settings.json")));
    (void)defaults.loadError();
    for (const QString& key : QJsonDocument::fromJson(data).object().keys()) {
        (void)defaults.object(key);
        (void)defaults.boolValue(key);
        (void)defaults.integerValue(key);
        (void)defaults.doubleValue(key);
        (void)defaults.stringValue(key);
        (void)defaults.dataValue(key);
        (void)defaults.stringArray(key);
        (void)defaults.arrayValue(key);
        (void)defaults.dictionaryValue(key);
    }
}
