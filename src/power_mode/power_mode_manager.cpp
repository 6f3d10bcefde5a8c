#include "power_mode/power_mode_manager.h"

#include "model/records/transcription.h"
#include "model/settings/json_array_setting.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QJsonArray>

namespace quillsong {

namespace {
const Log& powerModeLog() {
    static const Log log("PowerMode");
    return log;
}
const QString kSelectedModel = QStringLiteral("selectedTranscriptionModelName");
}  // namespace

PowerModeConfig PowerModeConfig::fromJson(const QJsonObject& object) {
    PowerModeConfig config;
    config.storedFields = object;
    config.id = QUuid::fromString(object.value(QLatin1String("id")).toString());
    config.name = object.value(QLatin1String("name")).toString();
    config.emoji = object.value(QLatin1String("emoji")).toString();
    config.isDefault = object.value(QLatin1String("isDefault")).toBool(false);
    const QJsonValue model = object.value(kSelectedModel);
    if (model.isString()) config.selectedTranscriptionModelName = model.toString();
    return config;
}

QJsonObject PowerModeConfig::toJson() const {
    QJsonObject object = storedFields;
    if (!id.isNull()) object.insert(QStringLiteral("id"), canonicalUuidText(id));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("emoji"), emoji);
    object.insert(QStringLiteral("isDefault"), isDefault);
    if (selectedTranscriptionModelName)
        object.insert(kSelectedModel, *selectedTranscriptionModelName);
    else
        object.remove(kSelectedModel);
    return object;
}

PowerModeManager& PowerModeManager::shared() {
    static PowerModeManager* manager = new PowerModeManager(UserDefaults::standard());
    return *manager;
}

PowerModeManager::PowerModeManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults) {
    reload();
}

void PowerModeManager::reload() {
    m_configurations.clear();
    m_loadError.clear();
    const auto entries = readJsonArraySetting(m_defaults, settingsKey, &m_loadError);
    if (!entries) {
        powerModeLog().error(m_loadError);
    } else {
        for (const QJsonValue& entry : *entries) {
            if (!entry.isObject()) {
                m_loadError = QStringLiteral("The setting \"%1\" holds an entry that is not an object.").arg(settingsKey);
                powerModeLog().error(m_loadError);
                m_configurations.clear();
                break;
            }
            m_configurations.append(PowerModeConfig::fromJson(entry.toObject()));
        }
    }
    Q_EMIT configurationsChanged();
}

std::optional<PowerModeConfig> PowerModeManager::getDefaultConfiguration() const {
    for (const auto& config : m_configurations)
        if (config.isDefault) return config;
    return std::nullopt;
}

void PowerModeManager::updateDefaultTranscriptionModel(const QString& modelName) {
    for (auto& config : m_configurations) {
        if (!config.isDefault) continue;
        config.selectedTranscriptionModelName = modelName;
        saveConfigurations();
        return;
    }
}

bool PowerModeManager::saveConfigurations() {
    if (!m_loadError.isEmpty()) {
        powerModeLog().error(QStringLiteral("Power Modes not saved: the stored list is unreadable and is kept as it is"));
        return false;
    }
    QJsonArray array;
    for (const auto& config : m_configurations) array.append(config.toJson());
    writeJsonArraySetting(m_defaults, settingsKey, array);
    Q_EMIT configurationsChanged();
    NotificationCenter::defaultCenter().post(Notifications::powerModeConfigurationsDidChange);
    return true;
}

}  // namespace quillsong
