#pragma once
// What the recorder overlays read from and ask of the dictation controller, the
// enhancement service and the Power Mode manager. The header is free of widgets so
// that the controller side can implement it (or an adapter over it can).
#include "transcription/recording_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillsong {

// The recorder's level meter on a 0..1 scale.
struct AudioMeter {
    double averagePower = 0.0;
    double peakPower = 0.0;
};

// The fields of a rewrite preset that the overlays draw.
struct RecorderPreset {
    QUuid id;
    QString name;
    QString icon;
    QString presetDescription;
    bool isFavorite = false;
    bool isHidden = false;
};

// One Power Mode as the overlay's mode list shows it.
struct RecorderPowerMode {
    QString id;
    QString name;
    QString emoji;
};

class RecorderController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RecorderController() override = default;

    // Dictation controller.
    virtual RecordingState recordingState() const = 0;
    virtual AudioMeter audioMeter() const = 0;
    // Live text of a streaming model; not announced, read by polling.
    virtual QString partialTranscript() const = 0;
    // The service a transcription waits for ("Groq", a custom endpoint's name), read
    // when the transcription starts; empty for a model that runs on this machine.
    virtual QString awaitedService() const { return {}; }

    // Enhancement service. Setting the flag runs the service's own change handling.
    virtual bool isEnhancementEnabled() const = 0;
    virtual void setEnhancementEnabled(bool enabled) = 0;
    virtual std::optional<QUuid> selectedPresetId() const = 0;
    // Every stored preset by sort order, at most 200; empty when the store fails.
    virtual QList<RecorderPreset> fetchAllPresets() const = 0;
    virtual std::optional<RecorderPreset> fetchPreset(const QUuid& id) const = 0;
    virtual void selectPreset(const RecorderPreset& preset) = 0;

    // Power Mode manager.
    virtual QList<RecorderPowerMode> powerModes() const = 0;
    virtual std::optional<RecorderPowerMode> activePowerMode() const = 0;
    // Makes the mode active and applies it to the live settings.
    virtual void activatePowerMode(const QString& id) = 0;
    // Stops the dictation in progress (recording, transcribing or enhancing) and drops it.
    virtual void cancelRecording() {}

Q_SIGNALS:
    void recordingStateChanged();
    void audioMeterChanged();
    // The enable flag, the selected preset or the preset list changed.
    void enhancementChanged();
    void selectedPresetIdChanged();
    // The mode list or the active mode changed.
    void powerModesChanged();
};

}  // namespace quillsong
