/*
 * Turns the ids that callers work with into records of the store, so an id the store does not know
 * is silently ignored and changes neither the active mode nor a setting.
 */
#include "power_mode/power_mode_control_adapter.h"

#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"

namespace quillsong {

QList<QUuid> PowerModeControlAdapter::configurations() const {
    QList<QUuid> ids;
    for (const PowerModeConfig& mode : m_store.configurations()) ids.append(mode.id);
    return ids;
}

QList<QUuid> PowerModeControlAdapter::configurationsWithShortcut() const {
    QList<QUuid> ids;
    for (const PowerModeConfig& mode : m_store.configurations())
        if (mode.hotkeyShortcut) ids.append(mode.id);
    return ids;
}

void PowerModeControlAdapter::setActiveConfiguration(const QUuid& id) {
    if (auto mode = m_store.configuration(id)) m_store.setActiveConfiguration(mode);
}

QCoro::Task<void> PowerModeControlAdapter::applyConfiguration(QUuid id) {
    auto mode = m_store.configuration(id);
    if (!mode) co_return;
    // The looked-up record is a copy moved into the coroutine's parameter, so later edits to the
    // list do not reach it.
    auto applying = m_session.applyConfiguration(std::move(*mode));
    co_await std::move(applying);
}

}  // namespace quillsong
