/*
 * Keeps the ordered list of Power Modes in memory and mirrors it, with the id of the active mode,
 * in the user defaults. Loading decodes the stored list, rescues what it can from a damaged one,
 * provides a default mode and only then restores the active one. Edits normally end in
 * saveConfigurations(), which writes before it announces, so listeners find the stored list up to
 * date. The active mode is a separate copy with its own key and signal. Lookups return a copy of
 * the first match in list order.
 */
#include "power_mode/power_mode_manager.h"

#include "input/keyboard_shortcuts.h"
#include "input/power_mode_shortcut_manager.h"
#include "model/records/transcription.h"
#include "model/settings/json_array_setting.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace quillsong {

namespace {
const Log& powerModeLog() {
    static const Log log("PowerMode");
    return log;
}

// Splits off a trailing number: "Email 12" gives "Email" and "12", "Mode 2 3" gives "Mode 2" and
// "3". "Email2" does not match, because white space must precede the digits.
const QRegularExpression& numberedName() {
    static const QRegularExpression re(QStringLiteral("^(.+?)\\s+(\\d+)$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// Comparison key that ignores case and white space: "My Mode" and "mymode" both give "mymode".
QString nameKey(const QString& name) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return name.split(spaces, Qt::SkipEmptyParts).join(QString()).toLower();
}
}  // namespace

PowerModeManager::PowerModeManager(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    load();
}

// Both signals go out even when nothing changed. A load that had to save has already sent
// configurationsChanged once.
void PowerModeManager::reload() {
    load();
    Q_EMIT configurationsChanged();
    Q_EMIT activeConfigurationChanged();
}

void PowerModeManager::load() {
    // Needed for reload(): a failed read must not leave modes or an error of the previous load
    // behind.
    m_configurations.clear();
    m_activeConfiguration.reset();
    m_loadError.clear();
    QString error;
    const auto entries = readJsonArraySetting(m_defaults, settings::powerModeConfigurationsV2, &error);
    if (entries) {
        // Strict decoding comes first. If the second of three entries has a malformed id, it fails
        // as a whole, and the loop below then keeps the first and third in their order.
        if (auto modes = decodePowerModes(*entries, &error)) {
            m_configurations = std::move(*modes);
        } else {
            // Modes that still read are kept; the whole stored value is copied aside
            // before anything is written, so nothing of it is lost.
            for (const QJsonValue& entry : *entries)
                if (entry.isObject())
                    if (auto mode = PowerModeConfig::fromJson(entry.toObject()))
                        m_configurations.append(std::move(*mode));
            m_loadError = error;
        }
    } else {
        m_loadError = error;
    }
    if (!m_loadError.isEmpty()) {
        // Must run before the saves below, which overwrite the key it copies from.
        keepUnreadableValue();
        powerModeLog().error(QStringLiteral("The stored Power Modes could not all be read (%1); %2 mode(s) kept, the "
                                            "stored value is kept under \"%3\"")
                                 .arg(m_loadError)
                                 .arg(m_configurations.size())
                                 .arg(settings::powerModeConfigurationsV2Unreadable));
    }

    // A new default goes to the front of the list. When a default was read, the list is written
    // back only after a failed read, so that the next load finds a readable value; a clean load
    // leaves the stored list alone.
    if (!getDefaultConfiguration()) {
        m_configurations.prepend(makeDefaultMode());
        saveConfigurations();
    } else if (!m_loadError.isEmpty()) {
        saveConfigurations();
    }

    // Malformed text parses to a null id. Like a missing id or one of a mode that is gone, it
    // leads to the default mode, whose id is then stored.
    const auto storedId = m_defaults.stringValue(settings::activeConfigurationId);
    const QUuid activeId = storedId ? QUuid::fromString(*storedId) : QUuid();
    if (!activeId.isNull()) m_activeConfiguration = configuration(activeId);
    if (!m_activeConfiguration) {
        m_activeConfiguration = getDefaultConfiguration();
        if (m_activeConfiguration)
            m_defaults.set(settings::activeConfigurationId, canonicalUuidText(m_activeConfiguration->id));
    }
}

void PowerModeManager::keepUnreadableValue() {
    // An earlier unreadable value already kept stays; this one goes beside it
    // (".2", ".3", ...), unless it is the same value.
    const QVariant value = m_defaults.object(settings::powerModeConfigurationsV2);
    // With value A under the plain key and B to keep, n = 1 is skipped and B goes under ".2".
    // Loading B again finds it there and adds no ".3". The loop ends at the first free or equal
    // slot.
    for (int n = 1;; ++n) {
        const QString key = n == 1 ? settings::powerModeConfigurationsV2Unreadable
                                   : settings::powerModeConfigurationsV2Unreadable + QStringLiteral(".%1").arg(n);
        if (m_defaults.hasStoredValue(key) && m_defaults.object(key) != value) continue;
        m_defaults.set(key, value);
        return;
    }
}

PowerModeConfig PowerModeManager::makeDefaultMode() const {
    PowerModeConfig mode;
    mode.id = QUuid::createUuid();
    mode.name = QStringLiteral("Default");
    mode.selectedLanguage = QStringLiteral("auto");
    mode.isEnabled = true;
    mode.isDefault = true;
    mode.isSmartInsertEnabled = m_defaults.boolValue(settings::appendTrailingSpace);
    mode.isTextFormattingEnabled = m_defaults.boolValue(settings::isTextFormattingEnabled);
    return mode;
}

// Writes the whole list at once, then tells Qt listeners and notification observers.
void PowerModeManager::saveConfigurations() {
    writeJsonArraySetting(m_defaults, settings::powerModeConfigurationsV2, encodePowerModes(m_configurations));
    Q_EMIT configurationsChanged();
    NotificationCenter::defaultCenter().post(Notifications::powerModeConfigurationsDidChange);
}

std::optional<PowerModeConfig> PowerModeManager::configuration(const QUuid& id) const {
    for (const auto& config : m_configurations)
        if (config.id == id) return config;
    return std::nullopt;
}

// A mode whose id is already in the list is dropped without a save or signal, which keeps ids
// unique for the lookups.
void PowerModeManager::addConfiguration(PowerModeConfig config) {
    if (configuration(config.id)) return;
    m_configurations.append(std::move(config));
    saveConfigurations();
}

// Replaces the record in place, so its rank in matching stays the same. An unknown id saves
// nothing.
void PowerModeManager::updateConfiguration(const PowerModeConfig& config) {
    for (auto& stored : m_configurations) {
        if (stored.id != config.id) continue;
        stored = config;
        saveConfigurations();
        return;
    }
}

// The id is taken by value because a reference could point into the very record that is erased
// below.
std::optional<PowerModeConfig> PowerModeManager::removeConfiguration(QUuid id) {
    if (m_configurations.size() < 2) return std::nullopt;
    // The shortcut lives under its own key, derived from the mode's id, so erasing the record
    // alone would leave it stored.
    const QString shortcutKey = settings::keyboardShortcut(PowerModeShortcutManager::shortcutName(id));
    if (m_defaults.hasStoredValue(shortcutKey)) m_defaults.removeObject(shortcutKey);
    m_configurations.removeIf([&](const PowerModeConfig& config) { return config.id == id; });
    saveConfigurations();
    if (!m_activeConfiguration || m_activeConfiguration->id != id) return std::nullopt;
    // A removed mode cannot stay in force.
    const std::optional<PowerModeConfig> fallback = getDefaultConfiguration();
    setActiveConfiguration(fallback);
    return fallback;
}

// Gives the base name one more than the highest number in use. With "Email" and "Email 4" in the
// list, both "Email" and "Email 2" yield "Email 5"; gaps are not filled, and with no numbered name
// the result ends in 1.
QString PowerModeManager::generateUniqueName(const QString& baseName) const {
    const QString trimmed = baseName.trimmed();
    const QRegularExpressionMatch own = numberedName().match(trimmed);
    const QString base = own.hasMatch() ? own.captured(1) : trimmed;
    const QString baseKey = nameKey(base);
    qint64 highest = 0;
    for (const auto& config : m_configurations) {
        const QString name = config.name.trimmed();
        if (nameKey(name) == baseKey) continue;
        const QRegularExpressionMatch match = numberedName().match(name);
        if (!match.hasMatch() || nameKey(match.captured(1)) != baseKey) continue;
        bool ok = false;
        const qint64 number = match.captured(2).toLongLong(&ok);
        // Digits too large for a qint64 fail to convert and are left out of the count.
        if (ok) highest = std::max(highest, number);
    }
    // quint64 holds the successor of the largest signed number as well.
    return base + QLatin1Char(' ') + QString::number(quint64(highest) + 1);
}

// The copy gets a fresh id, since addConfiguration() would refuse the source's own.
void PowerModeManager::duplicateConfiguration(const PowerModeConfig& source) {
    PowerModeConfig copy = source;
    copy.id = QUuid::createUuid();
    copy.name = generateUniqueName(source.name);
    if (copy.emoji.isEmpty()) copy.emoji = QStringLiteral("\u270F\uFE0F");
    // Matching takes the first mode in the list, so with the same triggers the appended copy would
    // stay hidden behind its source.
    copy.appConfigs.reset();
    copy.urlConfigs.reset();
    copy.isEnabled = true;
    copy.isDefault = false;
    // Shortcuts are stored by mode id, and none is stored for the new one.
    copy.hotkeyShortcut.reset();
    addConfiguration(copy);
}

// List order decides, not how specific a trigger is: a whole-site trigger in an earlier mode wins
// over a path trigger in a later one.
std::optional<PowerModeConfig> PowerModeManager::getConfigurationForURL(const QString& url) const {
    for (const auto& config : m_configurations) {
        if (!config.urlConfigs) continue;
        for (const URLConfig& site : *config.urlConfigs)
            if (websiteTriggerMatches(site.url, url)) return config;
    }
    return std::nullopt;
}

std::optional<PowerModeConfig> PowerModeManager::getConfigurationForApp(const QString& bundleIdentifier) const {
    for (const auto& config : m_configurations) {
        if (!config.appConfigs) continue;
        for (const AppConfig& app : *config.appConfigs)
            if (app.bundleIdentifier == bundleIdentifier) return config;
    }
    return std::nullopt;
}

std::optional<PowerModeConfig> PowerModeManager::getDefaultConfiguration() const {
    for (const auto& config : m_configurations)
        if (config.isDefault) return config;
    return std::nullopt;
}

// Clearing every flag first keeps at most one default. With skipSave the change stays in memory,
// unannounced, until the caller saves.
void PowerModeManager::setAsDefault(const QUuid& id, bool skipSave) {
    for (auto& config : m_configurations) config.isDefault = false;
    for (auto& config : m_configurations) {
        if (config.id != id) continue;
        config.isDefault = true;
        break;
    }
    if (!skipSave) saveConfigurations();
}

// Keeps a copy of the mode but stores only its id, so the next load takes the record from the
// list. Passing none removes the key. The list itself is neither written nor announced.
void PowerModeManager::setActiveConfiguration(const std::optional<PowerModeConfig>& config) {
    m_activeConfiguration = config;
    if (config) m_defaults.set(settings::activeConfigurationId, canonicalUuidText(config->id));
    else if (m_defaults.hasStoredValue(settings::activeConfigurationId))
        m_defaults.removeObject(settings::activeConfigurationId);
    Q_EMIT activeConfigurationChanged();
}

bool PowerModeManager::isEmojiInUse(const QString& emoji) const {
    return std::any_of(m_configurations.begin(), m_configurations.end(),
                       [&](const PowerModeConfig& config) { return config.emoji == emoji; });
}

// Stops at the first default, the same one getDefaultConfiguration() returns.
void PowerModeManager::updateDefaultTranscriptionModel(const QString& modelName) {
    for (auto& config : m_configurations) {
        if (!config.isDefault) continue;
        config.selectedTranscriptionModelName = modelName;
        saveConfigurations();
        return;
    }
}

}  // namespace quillsong
