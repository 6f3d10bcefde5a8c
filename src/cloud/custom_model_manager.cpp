#include "cloud/custom_model_manager.h"

#include "model/records/transcription.h"
#include "model/settings/json_array_setting.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QJsonArray>

namespace quillsong {

namespace {
const Log& managerLog() {
    static const Log log("CustomModelManager");
    return log;
}
}  // namespace

namespace {
CustomModelManager::KeySaver& sharedKeySaver() {
    static CustomModelManager::KeySaver saver;
    return saver;
}
}  // namespace

void CustomModelManager::setSharedKeySaver(KeySaver saveKey) { sharedKeySaver() = std::move(saveKey); }

CustomModelManager& CustomModelManager::shared() {
    static CustomModelManager* manager = new CustomModelManager(
        UserDefaults::standard(), [](const QString& key, const QUuid& id) {
            return sharedKeySaver() && sharedKeySaver()(key, id);
        });
    return *manager;
}

CustomModelManager::CustomModelManager(UserDefaults& defaults, KeySaver saveKey, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_saveKey(std::move(saveKey)) {
    reload();
}

void CustomModelManager::moveLegacyKeys(QJsonArray& entries) {
    bool changed = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries[i].toObject();
        const QJsonValue key = entry.value(QLatin1String("apiKey"));
        if (!key.isString()) continue;
        const QUuid id = QUuid::fromString(entry.value(QLatin1String("id")).toString());
        const QString account = QStringLiteral("customModel_%1_APIKey").arg(canonicalUuidText(id));
        if (key.toString().isEmpty()) {
            entry.remove(QLatin1String("apiKey"));  // nothing to keep
        } else if (id.isNull()) {
            managerLog().error(QStringLiteral("A custom model with a stored API key has no valid id; "
                                              "the key stays in the settings"));
            continue;
        } else if (m_saveKey && m_saveKey(key.toString(), id)) {
            entry.remove(QLatin1String("apiKey"));
            managerLog().info(QStringLiteral("Moved the API key of a custom model to the keychain (%1)").arg(account));
        } else {
            managerLog().error(QStringLiteral("Could not store the API key of a custom model in the keychain "
                                              "(%1); it stays in the settings")
                                   .arg(account));
            continue;
        }
        entries[i] = entry;
        changed = true;
    }
    if (changed) writeJsonArraySetting(m_defaults, settingsKey, entries);
}

void CustomModelManager::reload() {
    m_models.clear();
    m_loadError.clear();
    auto entries = readJsonArraySetting(m_defaults, settingsKey, &m_loadError);
    if (!entries) {
        managerLog().error(m_loadError);
        Q_EMIT customModelsChanged();
        return;
    }
    QList<CustomCloudModel> models;
    for (qsizetype i = 0; i < entries->size(); ++i) {
        QString error = QStringLiteral("not an object");
        std::optional<CustomCloudModel> model;
        if (entries->at(i).isObject()) model = CustomCloudModel::fromJson(entries->at(i).toObject(), &error);
        if (!model) {
            m_loadError = QStringLiteral("Custom model %1 of the setting \"%2\" cannot be read: %3")
                              .arg(i + 1)
                              .arg(settingsKey, error);
            managerLog().error(m_loadError);
            models.clear();
            break;
        }
        models.append(*model);
    }
    // Keys move even when another entry is unreadable: the plain copy must not stay.
    moveLegacyKeys(*entries);
    m_models = models;
    Q_EMIT customModelsChanged();
}

}  // namespace quillsong
