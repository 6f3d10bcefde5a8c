#pragma once
#include "transcription/recording_state.h"
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace quillsong {

// What the recorder-only shortcuts use of the enhancement service.
class EnhancementControl {
public:
    virtual ~EnhancementControl() = default;
    virtual bool isEnhancementEnabled() const = 0;
    virtual void setEnhancementEnabled(bool enabled) = 0;
    // Every preset id, in the service's sort order.
    virtual QList<QUuid> fetchAllPresets() const = 0;
    // The id when a preset with it is stored.
    virtual std::optional<QUuid> fetchPreset(const QUuid& id) const = 0;
    virtual void selectPreset(const QUuid& id) = 0;
};

// The dictation controller as the hotkeys see it. Every call returns at once; the
// controller does its work asynchronously on the main thread.
class DictationControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual RecordingState recordingState() const = 0;
    virtual bool isMiniRecorderVisible() const = 0;
    // The toggle every hotkey ends in (shows the recorder and starts, stops or cancels).
    virtual void handleToggleMiniRecorder() = 0;
    // The release of a recorder key held past the tap threshold: the toggle that ends
    // what its press started. Nothing happens when the recorder is closed by then (the
    // press was refused, for instance for want of a model), so a release never starts one.
    virtual void handleHeldKeyReleased() = 0;
    // The toggle of a Power Mode shortcut, with that mode's id.
    virtual void toggleMiniRecorder(std::optional<QUuid> powerModeId) = 0;
    virtual void cancelRecording() = 0;
    // The controller's enhancement service, when it has one.
    virtual EnhancementControl* enhancementService() const = 0;

Q_SIGNALS:
    // Emitted whenever isMiniRecorderVisible() changes.
    void miniRecorderVisibilityChanged(bool visible);
};

}  // namespace quillsong
