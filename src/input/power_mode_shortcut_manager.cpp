/*
 * Lets a power mode be started by its own shortcut. registerShortcuts() compares the ids that
 * currently have a shortcut with m_registered, dropping the ones gone and adding a handler for the
 * new ones; it runs at construction and again after the configurations change. A key-up ends in
 * toggleMiniRecorder() with the mode's id, unless a dictation is still being processed.
 */
#include "input/power_mode_shortcut_manager.h"

#include "input/dictation_control.h"
#include "input/keyboard_shortcuts.h"
#include "input/power_mode_control.h"
#include "platform/notifications/notification_center.h"

#include <QPointer>
#include <QTimer>

namespace quillsong {

PowerModeShortcutManager::PowerModeShortcutManager(DictationControl& dictationController, KeyboardShortcuts& shortcuts,
                                                   PowerModeControl* powerModes, QObject* parent)
    : QObject(parent), m_dictationController(dictationController), m_shortcuts(shortcuts), m_powerModes(powerModes) {
    registerShortcuts();
    NotificationCenter::defaultCenter().addObserver(
        Notifications::powerModeConfigurationsDidChange, this,
        [this](const Notification&) { QTimer::singleShot(0, this, [this] { registerShortcuts(); }); });
}

PowerModeShortcutManager::~PowerModeShortcutManager() {
    for (const QUuid& id : std::as_const(m_registered)) m_shortcuts.removeHandlers(shortcutName(id));
}

QString PowerModeShortcutManager::shortcutName(const QUuid& id) {
    return QStringLiteral("powerMode_") + id.toString(QUuid::WithoutBraces).toUpper();
}

void PowerModeShortcutManager::registerShortcuts() {
    const QList<QUuid> wanted = m_powerModes ? m_powerModes->configurationsWithShortcut() : QList<QUuid>();
    // The loop runs over a copy because it removes ids from m_registered.
    for (const QUuid& id : QList<QUuid>(m_registered)) {
        if (wanted.contains(id)) continue;
        const QString name = shortcutName(id);
        // Also deletes the stored combination, so a mode that lost its shortcut leaves none
        // behind.
        m_shortcuts.reset(name);
        m_shortcuts.removeHandlers(name);
        m_registered.removeAll(id);
    }
    QPointer<PowerModeShortcutManager> self(this);
    for (const QUuid& id : wanted) {
        if (m_registered.contains(id)) continue;
        // The toggle waits for the event loop, so the handler loop in KeyboardShortcuts has ended
        // before the recorder is toggled.
        m_shortcuts.onKeyUp(shortcutName(id), [self, id] {
            if (self) QTimer::singleShot(0, self, [self, id] { self->handleShortcutKeyUp(id); });
        });
        m_registered.append(id);
    }
}

void PowerModeShortcutManager::handleShortcutKeyUp(const QUuid& id) {
    const RecordingState state = m_dictationController.recordingState();
    if (state == RecordingState::transcribing || state == RecordingState::enhancing || state == RecordingState::busy)
        return;
    // The mode may have been deleted or have lost its shortcut since it was registered.
    if (!m_powerModes || !m_powerModes->configurationsWithShortcut().contains(id)) return;
    m_dictationController.toggleMiniRecorder(id);
}

}  // namespace quillsong
