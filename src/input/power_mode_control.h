#pragma once
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>

namespace quillsong {

// What the hotkeys use of the Power Mode store and session manager.
class PowerModeControl {
public:
    virtual ~PowerModeControl() = default;
    // Ids of every Power Mode, in the user's order.
    virtual QList<QUuid> configurations() const = 0;
    // Ids of the modes that have a shortcut of their own, in the user's order.
    virtual QList<QUuid> configurationsWithShortcut() const = 0;
    virtual void setActiveConfiguration(const QUuid& id) = 0;
    // Applies the mode's settings; completes when they are in force.
    virtual QCoro::Task<void> applyConfiguration(QUuid id) = 0;
};

}  // namespace quillsong
