#include "cloud/custom_model_manager.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace quillsong {

namespace {

const Log& customModelManagerLog() {
    static const Log log("CustomModelManager");
    return log;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

CustomModelManager::CustomModelManager(UserDefaults& defaults, KeySaver saveKey, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_saveKey(std::move(saveKey)) {
    loadCustomModels();
}

void CustomModelManager::setCustomModels(QList<CustomCloudModel> models) {
    m_customModels = std::move(models);
    Q_EMIT customModelsChanged();
}

void CustomModelManager::loadCustomModels() {
    m_loadError.clear();
    const QVariant stored = m_defaults.object(settings::customCloudModels);
    if (!stored.isValid()) return;
    const bool storedAsText = stored.typeId() == QMetaType::QString;
    const QByteArray data = storedAsText ? stored.toString().toUtf8() : stored.toByteArray();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        const QString why = parseError.error != QJsonParseError::NoError
                                ? parseError.errorString()
                                : QStringLiteral("the value is not a JSON array");
        m_loadError = why;
        customModelManagerLog().error(QStringLiteral("Failed to decode custom models: %1").arg(why));
        // Keep the unreadable value where the next save cannot overwrite it.
        m_defaults.set(settings::customCloudModelsUnreadable, stored);
        m_undecodable = {};
        setCustomModels({});
        return;
    }

    QJsonArray entries = document.array();
    QList<CustomCloudModel> models;
    QJsonArray undecodable;
    bool keysMoved = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString why;
        std::optional<QString> legacyKey;
        const auto model = entries.at(i).isObject()
                               ? CustomCloudModel::fromJson(entries.at(i).toObject(), &why, &legacyKey)
                               : std::nullopt;
        if (!model) {
            if (why.isEmpty()) why = QStringLiteral("entry is not a JSON object");
            const QString problem = QStringLiteral("entry %1: %2").arg(i).arg(why);
            m_loadError = m_loadError.isEmpty() ? problem : m_loadError + QStringLiteral("; ") + problem;
            customModelManagerLog().error(QStringLiteral("Failed to decode custom models: ") + problem);
            undecodable.append(entries.at(i));
            continue;
        }
        const bool hasLegacyField = entries.at(i).toObject().contains(QLatin1String("apiKey"));
        if (hasLegacyField && (!legacyKey || legacyKey->isEmpty())) {
            // An empty legacy key holds nothing worth keeping.
            QJsonObject entry = entries.at(i).toObject();
            entry.remove(QLatin1String("apiKey"));
            entries.replace(i, entry);
            keysMoved = true;
        } else if (legacyKey && !legacyKey->isEmpty()) {
            // The key leaves the settings only once the keychain holds it.
            if (m_saveKey && m_saveKey(*legacyKey, model->id)) {
                QJsonObject entry = entries.at(i).toObject();
                entry.remove(QLatin1String("apiKey"));
                entries.replace(i, entry);
                keysMoved = true;
            } else {
                customModelManagerLog().error(
                    QStringLiteral("Failed to move the API key of custom model %1 to the keychain")
                        .arg(model->id.toString(QUuid::WithoutBraces).toUpper()));
            }
        }
        models.append(*model);
    }
    if (keysMoved) m_defaults.set(settings::customCloudModels, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    m_undecodable = undecodable;
    setCustomModels(models);
}

void CustomModelManager::saveCustomModels() {
    QJsonArray array;
    for (const CustomCloudModel& model : m_customModels) array.append(model.toJson());
    // Entries this version cannot read go back as they came.
    for (const QJsonValue& entry : m_undecodable) array.append(entry);
    m_defaults.set(settings::customCloudModels, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void CustomModelManager::updateModel(const CustomCloudModel& model) {
    for (qsizetype i = 0; i < m_customModels.size(); ++i) {
        if (m_customModels.at(i).id == model.id) {
            m_customModels[i] = model;
            Q_EMIT customModelsChanged();
            saveCustomModels();
            return;
        }
    }
}

QStringList CustomModelManager::validateModel(const QString& name, const QString& displayName,
                                              const QString& apiEndpoint, const QString& apiKey,
                                              const QString& modelName, const std::optional<QUuid>& editingID) const {
    QStringList messages;
    if (name.trimmed().isEmpty()) messages << QStringLiteral("Name cannot be empty");
    if (displayName.trimmed().isEmpty()) messages << QStringLiteral("Display name cannot be empty");
    if (apiEndpoint.trimmed().isEmpty()) {
        messages << QStringLiteral("API endpoint cannot be empty");
    } else {
        const QUrl url(apiEndpoint, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || scheme.isEmpty() || url.host().isEmpty())
            messages << QStringLiteral("API endpoint must be a valid URL");
        else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            messages << QStringLiteral("API endpoint must start with http:// or https://");
    }
    if (apiKey.trimmed().isEmpty()) messages << QStringLiteral("API key cannot be empty");
    if (modelName.trimmed().isEmpty()) messages << QStringLiteral("Model name cannot be empty");
    for (const CustomCloudModel& model : m_customModels) {
        if (model.name == name && (!editingID || model.id != *editingID)) {
            messages << QStringLiteral("A model with this name already exists");
            break;
        }
    }
    return messages;
}

std::optional<QString> CustomModelManager::insecureEndpointWarning(const QString& apiEndpoint) {
    const QUrl url(apiEndpoint.trimmed(), QUrl::StrictMode);
    if (url.scheme().toLower() != QLatin1String("http") || isLoopbackHost(url.host())) return std::nullopt;
    return QStringLiteral(
               "This endpoint uses plain http: your API key and audio would travel unencrypted to %1. Use it anyway?")
        .arg(url.host());
}

}  // namespace quillsong
