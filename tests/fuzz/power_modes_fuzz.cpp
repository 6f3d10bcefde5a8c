// Stored Power Mode configurations.
#include "fuzz/fuzz_target.h"
#include "power_mode/power_mode_config.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(power_modes) {
    QString error;
    if (const auto modes = decodePowerModes(QJsonDocument::fromJson(data).array(), &error))
        (void)encodePowerModes(*modes);
    const QString text = QString::fromUtf8(data);
    (void)normalizedWebsite(text);
    (void)websiteTriggerMatches(text.left(text.size() / 2), text.mid(text.size() / 2));
}
