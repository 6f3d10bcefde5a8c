/*
 * Keeps the shortcut choices in the user defaults. The toggle is cached in the object and written
 * through on each change, while the slot functions are static and work on the stored dictionary
 * from preset id to slot number, which readSlots decodes for them. setSlot is the one that writes
 * it back, and it keeps a slot from belonging to two presets.
 */
#include "enhancement/enhancement_shortcut_settings.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

#include <QMap>

#include <cmath>

namespace quillsong {

namespace {

// Goes by the stored type because QVariant's toInt would also accept the string "3" or a bool. So
// 3 and 3.0 give 3, while 3.5, "3" and true give none.
std::optional<int> integerOf(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toInt();
    case QMetaType::Double: {
        // JSON numbers may come back as doubles; only whole ones are integers.
        const double d = value.toDouble();
        // Infinity equals its own floor, so the finite test is needed to keep it out.
        if (std::isfinite(d) && d == std::floor(d)) return static_cast<int>(d);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

QMap<QString, int> readSlots(UserDefaults& defaults) {
    QMap<QString, int> result;
    const std::optional<QVariantMap> stored = defaults.dictionaryValue(settings::presetShortcutSlots);
    if (!stored) return result;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        const std::optional<int> slot = integerOf(it.value());
        // One unusable value discards the entries already read too.
        if (!slot) return {};
        result.insert(it.key(), *slot);
    }
    return result;
}

}  // namespace

EnhancementShortcutSettings::EnhancementShortcutSettings(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_isToggleEnabled(defaults.boolValue(settings::isToggleEnhancementShortcutEnabled)) {}

// The member and the store are updated before the signal and the notification, so listeners to
// either read the new value.
void EnhancementShortcutSettings::setToggleEnhancementShortcutEnabled(bool enabled) {
    m_isToggleEnabled = enabled;
    m_defaults.set(settings::isToggleEnhancementShortcutEnabled, enabled);
    Q_EMIT toggleEnhancementShortcutEnabledChanged(enabled);
    NotificationCenter::defaultCenter().post(Notifications::appSettingsDidChange);
}

std::optional<int> EnhancementShortcutSettings::slotForPreset(const QString& presetId, UserDefaults& defaults) {
    // A variable can be called "slots" only with Qt's lower-case keywords switched off, hence
    // Q_EMIT in this file.
    const QMap<QString, int> slots = readSlots(defaults);
    const auto it = slots.constFind(presetId);
    if (it == slots.constEnd()) return std::nullopt;
    return *it;
}

// With A on 3 and B on 5, giving 3 to B removes B's old entry, erases A and leaves only B on 3.
void EnhancementShortcutSettings::setSlot(std::optional<int> slot, const QString& presetId, UserDefaults& defaults) {
    QMap<QString, int> slots = readSlots(defaults);
    slots.remove(presetId);
    if (slot) {
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        for (auto it = slots.begin(); it != slots.end();) it = *it == *slot ? slots.erase(it) : std::next(it);
        slots.insert(presetId, *slot);
    }
    QVariantMap stored;
    for (auto it = slots.begin(); it != slots.end(); ++it) stored.insert(it.key(), it.value());
    // The whole dictionary is replaced, so an unreadable one is gone after the first assignment.
    defaults.set(settings::presetShortcutSlots, stored);
}

std::optional<QString> EnhancementShortcutSettings::presetIdForSlot(int slot, UserDefaults& defaults) {
    const QMap<QString, int> slots = readSlots(defaults);
    // QMap iterates in key order, so if stored data gives two presets the same slot, the smallest
    // id wins.
    for (auto it = slots.begin(); it != slots.end(); ++it)
        if (*it == slot) return it.key();
    return std::nullopt;
}

bool EnhancementShortcutSettings::hasAssignedSlots(UserDefaults& defaults) { return !readSlots(defaults).isEmpty(); }

}  // namespace quillsong
