#pragma once
#include "model/catalog/transcription_model.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillsong {

class APIKeyManager;
class UserDefaults;

// The user's own OpenAI-compatible transcription models, kept as a JSON array under
// "customCloudModels" (their keys live in the keychain, never in the list). Entries
// that cannot be decoded are kept as they are and written back, so one bad entry
// never costs the others. Main thread.
class CustomModelManager : public QObject {
    Q_OBJECT
public:
    static inline const QString customModelsKey = QStringLiteral("customCloudModels");
    // Where a stored value that is not a JSON array is kept before anything overwrites it.
    static inline const QString unreadableBackupKey = QStringLiteral("customCloudModels_unreadable");

    // Over the standard settings and key manager; created on first use.
    static CustomModelManager& shared();
    // Loads the stored list.
    CustomModelManager(UserDefaults& defaults, APIKeyManager& keys, QObject* parent = nullptr);

    const QList<CustomCloudModel>& customModels() const { return m_customModels; }
    // For the model pages' add and delete; call saveCustomModels() afterwards.
    void setCustomModels(QList<CustomCloudModel> models);
    // The stored entries that could not be decoded, as stored.
    const QJsonArray& undecodableEntries() const { return m_undecodable; }

    void loadCustomModels();
    void saveCustomModels();
    // Replaces the entry with the model's id (same position) and saves; no entry: nothing.
    void updateModel(const CustomCloudModel& model);

    // The problems with a model about to be added (no `editingID`) or edited; empty
    // when it is acceptable.
    QStringList validateModel(const QString& name, const QString& displayName, const QString& apiEndpoint,
                              const QString& apiKey, const QString& modelName,
                              const std::optional<QUuid>& editingID = std::nullopt) const;
    // A warning to confirm when the endpoint is plain http to a host other than this
    // machine (the key and the audio would travel unencrypted); nullopt otherwise.
    static std::optional<QString> insecureEndpointWarning(const QString& apiEndpoint);

Q_SIGNALS:
    void customModelsChanged();

private:
    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    QList<CustomCloudModel> m_customModels;
    QJsonArray m_undecodable;
};

}  // namespace quillsong
