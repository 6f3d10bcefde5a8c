#pragma once
#include "model/catalog/transcription_model.h"

#include <QList>
#include <QObject>
#include <functional>

namespace quillsong {

class UserDefaults;

// The user's own OpenAI-compatible transcription models, in stored order, read from
// the setting "customCloudModels" (a JSON list). Keys that older versions kept inside
// the entries ("apiKey") are moved to the keychain on reading and removed from the
// setting as soon as the keychain holds them; an entry whose key could not be stored
// keeps it. Used on the main thread.
class CustomModelManager : public QObject {
    Q_OBJECT
public:
    static inline const QString settingsKey = QStringLiteral("customCloudModels");
    // Stores a model's key in the keychain; true once stored.
    using KeySaver = std::function<bool(const QString& key, const QUuid& modelId)>;

    // The application's manager over the standard settings; created on first use with
    // the saver installed by start-up (APIKeyManager::shared().saveCustomModelAPIKey).
    // Without one, legacy keys stay where they are.
    static CustomModelManager& shared();
    static void setSharedKeySaver(KeySaver saveKey);

    CustomModelManager(UserDefaults& defaults, KeySaver saveKey, QObject* parent = nullptr);

    const QList<CustomCloudModel>& customModels() const { return m_models; }
    // Empty, or why the stored list could not be read (the list is then empty and the
    // setting is left untouched).
    QString loadError() const { return m_loadError; }
    // Reads the setting again.
    void reload();

Q_SIGNALS:
    void customModelsChanged();

private:
    void moveLegacyKeys(QJsonArray& entries);

    UserDefaults& m_defaults;
    KeySaver m_saveKey;
    QList<CustomCloudModel> m_models;
    QString m_loadError;
};

}  // namespace quillsong
