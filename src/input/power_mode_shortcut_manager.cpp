#include "input/power_mode_shortcut_manager.h"

#include "input/dictation_control.h"
#include "input/keyboard_shortcuts.h"
#include "input/power_mode_control.h"
#include "platform/notifications/notification_center.h"

#include <QPointer>

namespace quillsong {

PowerModeShortcutManager::PowerModeShortcutManager(DictationControl& whisperState, KeyboardShortcuts& shortcuts,
                                                   PowerModeControl* powerModes, QObject* parent)
    : QObject(parent), m_whisperState(whisperState), m_shortcuts(shortcuts), m_powerModes(powerModes) {
    NotificationCenter::defaultCenter().addObserver(Notifications::powerModeConfigurationsDidChange, this,
                                                    [this](const Notification&) { registerShortcuts(); });
    registerShortcuts();
}

PowerModeShortcutManager::~PowerModeShortcutManager() {
    for (const QString& name : std::as_const(m_registered)) m_shortcuts.removeHandlers(name);
}

QString PowerModeShortcutManager::shortcutName(const QUuid& id) {
    return QStringLiteral("powerMode_") + id.toString(QUuid::WithoutBraces).toUpper();
}

void PowerModeShortcutManager::registerShortcuts() {
    for (const QString& name : std::as_const(m_registered)) m_shortcuts.removeHandlers(name);
    m_registered.clear();
    if (!m_powerModes) return;
    QPointer<PowerModeShortcutManager> self(this);
    const QList<QUuid> modes = m_powerModes->configurations();
    for (const QUuid& id : modes) {
        const QString name = shortcutName(id);
        if (!m_shortcuts.hasShortcut(name)) continue;
        m_shortcuts.onKeyDown(name, [self, id] {
            if (self) self->m_whisperState.toggleMiniRecorder(id);
        });
        m_registered.append(name);
    }
}

}  // namespace quillsong
