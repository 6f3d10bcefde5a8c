/*
 * Gives the recorder its keys: while it is visible, presses cancel the dictation, toggle
 * enhancement or choose a preset or power mode. The constructor registers the handlers once; after
 * that recorderShown() and recorderHidden() only set and clear the temporary combinations, and
 * KeyboardShortcuts grabs or releases the keys to match. Each handler is run only if the recorder
 * is visible at the press. The KeyboardShortcuts object has to outlive this one, because the
 * destructor clears its combinations and handlers there.
 */
#include "input/mini_recorder_shortcut_manager.h"

#include "input/dictation_control.h"
#include "input/keyboard_shortcuts.h"
#include "input/power_mode_control.h"
#include "model/settings/settings_keys.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>

namespace quillsong {
namespace {

Qt::Key digitKey(int index) { return Qt::Key((index + 1) % 10 + Qt::Key_0); }  // index 9 is 0

// The id is taken by value, so the coroutine keeps its own copy while it is suspended.
QCoro::Task<void> applyPowerMode(PowerModeControl* powerModes, QUuid id) {
    powerModes->setActiveConfiguration(id);
    co_await powerModes->applyConfiguration(id);
}
}  // namespace

QString MiniRecorderShortcutManager::promptShortcutName(int index) {
    return QStringLiteral("selectPrompt%1").arg(index + 1);
}
QString MiniRecorderShortcutManager::powerModeShortcutName(int index) {
    return QStringLiteral("selectPowerMode%1").arg(index + 1);
}

MiniRecorderShortcutManager::MiniRecorderShortcutManager(DictationControl& dictationController, Environment environment,
                                                         QObject* parent)
    : QObject(parent), m_dictationController(dictationController), m_env(std::move(environment)) {
    Q_ASSERT(m_env.defaults && m_env.shortcuts);
    m_escapeTimeout.setSingleShot(true);
    m_escapeTimeout.setInterval(int(kEscSecondPressThresholdMs));
    connect(&m_escapeTimeout, &QTimer::timeout, this, [this] { m_escFirstPressTime.reset(); });

    KeyboardShortcuts& s = *m_env.shortcuts;
    QPointer<MiniRecorderShortcutManager> self(this);
    // KeyboardShortcuts stores these functions and runs copies of them, so one can still be called
    // after this object is gone; the QPointer then turns it into nothing. The visibility test
    // matters most for kCancelRecorder, whose combination is the user's stored one and is not
    // cleared when the recorder hides.
    auto guarded = [self](void (MiniRecorderShortcutManager::*action)()) {
        return [self, action] {
            if (self && self->m_dictationController.isMiniRecorderVisible()) (self->*action)();
        };
    };
    s.onKeyDown(kToggleEnhancement, guarded(&MiniRecorderShortcutManager::handleToggleEnhancement));
    s.onKeyDown(kEscapeRecorder, guarded(&MiniRecorderShortcutManager::handleEscape));
    s.onKeyDown(kCancelRecorder, guarded(&MiniRecorderShortcutManager::handleCancel));
    for (int i = 0; i < 10; ++i) {
        s.onKeyDown(promptShortcutName(i), [self, i] {
            if (self && self->m_dictationController.isMiniRecorderVisible()) self->handlePresetSlot(i);
        });
        s.onKeyDown(powerModeShortcutName(i), [self, i] {
            if (self && self->m_dictationController.isMiniRecorderVisible()) self->handlePowerModeSlot(i);
        });
    }
    connect(&m_dictationController, &DictationControl::miniRecorderVisibilityChanged, this,
            [this](bool visible) { visible ? recorderShown() : recorderHidden(); });
    NotificationCenter::defaultCenter().addObserver(Notifications::appSettingsDidChange, this,
                                                    [this](const Notification&) { settingsDidChange(); });
    // Earlier versions stored these combinations in the settings: what a run left there goes.
    for (const QString& name : recorderOnlyNames())
        if (m_env.defaults->hasStoredValue(settings::keyboardShortcut(name))) s.reset(name);
    m_dictationController.isMiniRecorderVisible() ? recorderShown() : recorderHidden();
}

// Two fixed names and ten of each slot kind, 22 in all. recorderHidden() clears exactly this list,
// so a combination newly set in recorderShown() has to be named here too or it would stay grabbed.
QStringList MiniRecorderShortcutManager::recorderOnlyNames() {
    QStringList names{kEscapeRecorder, kToggleEnhancement};
    for (int i = 0; i < 10; ++i) names << promptShortcutName(i) << powerModeShortcutName(i);
    return names;
}

MiniRecorderShortcutManager::~MiniRecorderShortcutManager() {
    KeyboardShortcuts& s = *m_env.shortcuts;
    // Clearing the combinations first releases them in one batch; removing the handlers first
    // would release them name by name.
    recorderHidden();
    for (const QString& name : {kToggleEnhancement, kEscapeRecorder, kCancelRecorder}) s.removeHandlers(name);
    for (int i = 0; i < 10; ++i) {
        s.removeHandlers(promptShortcutName(i));
        s.removeHandlers(powerModeShortcutName(i));
    }
}

bool MiniRecorderShortcutManager::isToggleEnhancementShortcutEnabled() const {
    const QVariant value = m_env.defaults->object(settings::isToggleEnhancementShortcutEnabled);
    return value.isValid() ? value.toBool() : true;
}

std::optional<Shortcut> MiniRecorderShortcutManager::toggleEnhancementShortcut() const {
    return isToggleEnhancementShortcutEnabled() ? std::optional<Shortcut>(Shortcut{Qt::Key_E, Qt::ControlModifier})
                                                : std::nullopt;
}

void MiniRecorderShortcutManager::applyToggleEnhancementShortcut() {
    m_env.shortcuts->setTemporaryShortcut(kToggleEnhancement, toggleEnhancementShortcut());
}

// The work waits for the next turn of the event loop, and the recorder may hide before then, so
// visibility is tested at that point. A hidden recorder needs no update: recorderShown() reads the
// setting afresh.
void MiniRecorderShortcutManager::settingsDidChange() {
    QPointer<MiniRecorderShortcutManager> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_dictationController.isMiniRecorderVisible()) self->applyToggleEnhancementShortcut();
    });
}

// The recorder's combinations live in memory: showing and hiding it writes no settings.
// They are set and cleared together, so the X server is asked once per show and hide.
void MiniRecorderShortcutManager::recorderShown() {
    KeyboardShortcuts& s = *m_env.shortcuts;
    QList<std::pair<QString, std::optional<Shortcut>>> combos;
    // With a cancel shortcut of the user's own, Escape is not grabbed here and stays with the
    // focused application.
    if (!s.hasShortcut(kCancelRecorder)) combos.append({kEscapeRecorder, Shortcut{Qt::Key_Escape, {}}});
    combos.append({kToggleEnhancement, toggleEnhancementShortcut()});
    for (int i = 0; i < 10; ++i) combos.append({promptShortcutName(i), Shortcut{digitKey(i), Qt::ControlModifier}});
    for (int i = 0; i < 10; ++i) combos.append({powerModeShortcutName(i), Shortcut{digitKey(i), Qt::AltModifier}});
    s.setTemporaryShortcuts(combos);
}

// Dropping a pending first Escape keeps it from counting towards the next recording. The
// constructor also calls this for a recorder that is not showing; names without a temporary
// combination are then skipped.
void MiniRecorderShortcutManager::recorderHidden() {
    m_escFirstPressTime.reset();
    m_escapeTimeout.stop();
    QList<std::pair<QString, std::optional<Shortcut>>> cleared;
    for (const QString& name : recorderOnlyNames()) cleared.append({name, std::nullopt});
    m_env.shortcuts->setTemporaryShortcuts(cleared);
}

// The first press arms and warns, a second within 1500 ms cancels. Presses at 10000 and 11200 are
// 1200 ms apart and cancel; with the second at 11600 the gap is 1600 and it counts as a new first
// press.
void MiniRecorderShortcutManager::handleEscape() {
    if (m_env.shortcuts->hasShortcut(kCancelRecorder)) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_escFirstPressTime && now - *m_escFirstPressTime <= kEscSecondPressThresholdMs) {
        m_escFirstPressTime.reset();
        m_escapeTimeout.stop();
        m_dictationController.cancelRecording();
        return;
    }
    m_escFirstPressTime = now;
    const QVariant sound = m_env.defaults->object(settings::isSoundFeedbackEnabled);
    // Calling an empty std::function would throw, so it is tested along with the setting, which
    // counts as on when unset.
    if ((!sound.isValid() || sound.toBool()) && m_env.playEscapeSound) m_env.playEscapeSound();
    // Past the recording, a cancel stops the transcription and pastes nothing.
    const RecordingState state = m_dictationController.recordingState();
    const bool processing =
        state == RecordingState::transcribing || state == RecordingState::enhancing || state == RecordingState::busy;
    m_env.toasts->showNotification(
        processing ? QStringLiteral("Press ESC again to cancel transcription; nothing will be pasted")
                   : QStringLiteral("Press ESC again to cancel recording"),
        NotificationType::info, 1.5);
    m_escapeTimeout.start();
}

void MiniRecorderShortcutManager::handleCancel() {
    if (m_env.shortcuts->hasShortcut(kCancelRecorder)) m_dictationController.cancelRecording();
}

void MiniRecorderShortcutManager::handleToggleEnhancement() {
    if (EnhancementControl* enhancement = m_dictationController.enhancementService())
        enhancement->setEnhancementEnabled(!enhancement->isEnhancementEnabled());
}

void MiniRecorderShortcutManager::handlePresetSlot(int index) {
    EnhancementControl* enhancement = m_dictationController.enhancementService();
    if (!enhancement) return;
    // The slot is the digit on the key: index 2 is 3, index 9 is 0. An entry of the map from
    // preset id to digit wins; when none has the digit, the position decides, so Ctrl+3 picks the
    // third preset.
    const int slot = (index + 1) % 10;
    std::optional<QUuid> preset;
    const QVariantMap assigned = m_env.defaults->dictionaryValue(settings::presetShortcutSlots).value_or(QVariantMap());
    bool resolved = false;
    if (!assigned.isEmpty()) {
        for (auto it = assigned.cbegin(); it != assigned.cend(); ++it) {
            bool ok = false;
            // toInt() gives 0 for a value that is no number, which would match the slot of Ctrl+0,
            // hence the test of ok. The conversion stands first in the condition so that ok is set
            // before it is read.
            if (it.value().toInt(&ok) != slot || !ok) continue;
            const QUuid id = QUuid::fromString(it.key());
            if (id.isNull()) break;  // not a UUID: fall back to the position
            preset = enhancement->fetchPreset(id);
            if (!preset) return;  // assigned to a deleted preset
            resolved = true;
            break;
        }
    }
    if (!resolved) {
        const QList<QUuid> all = enhancement->fetchAllPresets();
        if (index >= all.size()) return;
        preset = all[index];
    }
    // Turned on only after every early return, so a key without a preset leaves enhancement as it
    // was.
    if (!enhancement->isEnhancementEnabled()) enhancement->setEnhancementEnabled(true);
    enhancement->selectPreset(*preset);
}

void MiniRecorderShortcutManager::handlePowerModeSlot(int index) {
    PowerModeControl* powerModes = m_env.powerModes;
    if (!powerModes) return;
    const QList<QUuid> modes = powerModes->configurations();
    if (index >= modes.size()) return;
    // The task is not awaited: the coroutine starts at once and carries on after this handler
    // returns.
    applyPowerMode(powerModes, modes[index]);
}

}  // namespace quillsong
