#pragma once
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillsong {

class UserDefaults;

// One Power Mode as stored. The fields read here are typed; every other stored field
// is kept in `storedFields` and written back unchanged.
struct PowerModeConfig {
    QUuid id;
    QString name;
    QString emoji;
    bool isDefault = false;
    std::optional<QString> selectedTranscriptionModelName;
    QJsonObject storedFields;  // the whole stored object as read

    static PowerModeConfig fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The store of Power Modes in stored order, under the setting
// "powerModeConfigurationsV2" (a JSON list). Used on the main thread.
class PowerModeManager : public QObject {
    Q_OBJECT
public:
    static inline const QString settingsKey = QStringLiteral("powerModeConfigurationsV2");

    // The application's manager over the standard settings.
    static PowerModeManager& shared();
    explicit PowerModeManager(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<PowerModeConfig>& configurations() const { return m_configurations; }
    // The list to change in place; saveConfigurations() stores the changes.
    QList<PowerModeConfig>& configurationsForEditing() { return m_configurations; }
    // Empty, or why the stored list could not be read; such a list is never overwritten.
    QString loadError() const { return m_loadError; }
    void reload();

    // The first Power Mode marked default, or none.
    std::optional<PowerModeConfig> getDefaultConfiguration() const;
    // Sets the default Power Mode's transcription model and saves; nothing happens when
    // no mode is the default.
    void updateDefaultTranscriptionModel(const QString& modelName);
    // Writes every Power Mode and posts "PowerModeConfigurationsDidChange". Refused
    // (false) while the stored list is unreadable.
    bool saveConfigurations();

Q_SIGNALS:
    void configurationsChanged();

private:
    UserDefaults& m_defaults;
    QList<PowerModeConfig> m_configurations;
    QString m_loadError;
};

}  // namespace quillsong
