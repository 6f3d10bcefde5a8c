#pragma once
#include "model/catalog/transcription_model.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillsong {

class UserDefaults;

// The user's own OpenAI-compatible transcription models, kept as a JSON array under
// "customCloudModels" (their keys live in the keychain, never in the list). Entries
// are decoded one by one: an entry that cannot be decoded is kept as it is and
// written back, so one bad entry never costs the others. Keys that older versions
// kept inside the entries ("apiKey") move to the keychain on reading and leave the
// setting as soon as the keychain holds them. Main thread.
class CustomModelManager : public QObject {
    Q_OBJECT
public:
    // Stores a model's key in the keychain; true once stored.
    using KeySaver = std::function<bool(const QString& key, const QUuid& modelId)>;

    // Loads the stored list. Start-up's saver is the key manager's
    // saveCustomModelAPIKey; without one, legacy keys stay where they are.
    CustomModelManager(UserDefaults& defaults, KeySaver saveKey, QObject* parent = nullptr);

    const QList<CustomCloudModel>& customModels() const { return m_customModels; }
    // For the model pages' add and delete; call saveCustomModels() afterwards.
    void setCustomModels(QList<CustomCloudModel> models);
    // The stored entries that could not be decoded, as stored.
    const QJsonArray& undecodableEntries() const { return m_undecodable; }
    // Empty, or why the stored list (or some entry of it) could not be read.
    QString loadError() const { return m_loadError; }

    void loadCustomModels();
    void reload() { loadCustomModels(); }
    // Writes the list (and the undecodable entries after it) to the setting.
    void saveCustomModels();
    // Replaces the entry with the model's id (same position) and saves; no entry: nothing.
    void updateModel(const CustomCloudModel& model);

    // The problems with a model about to be added (no `editingID`) or edited; empty
    // when it is acceptable. Only http and https endpoints pass.
    QStringList validateModel(const QString& name, const QString& displayName, const QString& apiEndpoint,
                              const QString& apiKey, const QString& modelName,
                              const std::optional<QUuid>& editingID = std::nullopt) const;
    // A warning for the user to confirm when the endpoint is plain http to a host other
    // than this machine (the key and the audio would travel unencrypted); nullopt otherwise.
    static std::optional<QString> insecureEndpointWarning(const QString& apiEndpoint);

Q_SIGNALS:
    void customModelsChanged();

private:
    UserDefaults& m_defaults;
    KeySaver m_saveKey;
    QList<CustomCloudModel> m_customModels;
    QJsonArray m_undecodable;
    QString m_loadError;
};

}  // namespace quillsong
