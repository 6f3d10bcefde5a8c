/*
 * Narrows the Power Mode store and session manager to calls that take or return plain ids. It
 * holds only references to the two, so both must outlive it and it can sit between them without
 * owning state.
 */
#pragma once
#include "input/power_mode_control.h"

namespace quillsong {

class PowerModeManager;
class PowerModeSessionManager;

// The hotkeys' view of the Power Mode store and session manager.
class PowerModeControlAdapter final : public PowerModeControl {
public:
    PowerModeControlAdapter(PowerModeManager& store, PowerModeSessionManager& session)
        : m_store(store), m_session(session) {}

    QList<QUuid> configurations() const override;
    QList<QUuid> configurationsWithShortcut() const override;
    void setActiveConfiguration(const QUuid& id) override;
    QCoro::Task<void> applyConfiguration(QUuid id) override;

private:
    PowerModeManager& m_store;
    PowerModeSessionManager& m_session;
};

}  // namespace quillsong
