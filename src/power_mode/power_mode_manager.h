#pragma once
#include "power_mode/power_mode_config.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillsong {

class UserDefaults;

// The user's Power Modes in the order shown and matched, and the mode in force. The
// list is kept under "powerModeConfigurationsV2" (a JSON list as data), the active
// mode's id under "activeConfigurationId". Main thread only.
class PowerModeManager : public QObject {
    Q_OBJECT
public:
    // Loads the list, makes sure a default mode exists and restores the active mode.
    explicit PowerModeManager(UserDefaults& defaults, QObject* parent = nullptr);

    const QList<PowerModeConfig>& configurations() const { return m_configurations; }
    // Records may be changed in place; saveConfigurations() persists and announces them.
    QList<PowerModeConfig>& mutableConfigurations() { return m_configurations; }
    const std::optional<PowerModeConfig>& activeConfiguration() const { return m_activeConfiguration; }
    // Empty, or why the stored list could not be read at the last load (it was then
    // copied under settings::powerModeConfigurationsV2Unreadable first).
    // The name the preset migration uses for the same list.
    QList<PowerModeConfig>& configurationsForEditing() { return m_configurations; }
    QString loadError() const { return m_loadError; }
    // Runs the start-up sequence again over the stored settings.
    void reload();

    // Stores the list and posts "PowerModeConfigurationsDidChange".
    void saveConfigurations();
    void addConfiguration(PowerModeConfig config);
    void updateConfiguration(const PowerModeConfig& config);
    // Refused while fewer than two modes exist; also clears the mode's shortcut. When the
    // removed mode was the active one, the default mode becomes active and is returned,
    // for the caller to apply.
    std::optional<PowerModeConfig> removeConfiguration(QUuid id);
    void duplicateConfiguration(const PowerModeConfig& config);
    QString generateUniqueName(const QString& baseName) const;

    std::optional<PowerModeConfig> getConfigurationForURL(const QString& url) const;
    std::optional<PowerModeConfig> getConfigurationForApp(const QString& bundleIdentifier) const;
    // The first Power Mode marked default, or none.
    std::optional<PowerModeConfig> getDefaultConfiguration() const;
    std::optional<PowerModeConfig> configuration(const QUuid& id) const;
    void setAsDefault(const QUuid& id, bool skipSave = false);
    void setActiveConfiguration(const std::optional<PowerModeConfig>& config);
    bool isEmojiInUse(const QString& emoji) const;
    // Sets the default Power Mode's transcription model and saves; nothing happens when
    // no mode is the default.
    void updateDefaultTranscriptionModel(const QString& modelName);

    // The mode created when no mode is the default. It keeps the formatting settings
    // in force, so that coming back to it after another mode restores them.
    PowerModeConfig makeDefaultMode() const;

Q_SIGNALS:
    void configurationsChanged();
    void activeConfigurationChanged();

private:
    void load();
    void keepUnreadableValue();

    UserDefaults& m_defaults;
    QList<PowerModeConfig> m_configurations;
    std::optional<PowerModeConfig> m_activeConfiguration;
    QString m_loadError;
};

}  // namespace quillsong
