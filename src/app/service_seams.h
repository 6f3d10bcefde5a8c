#pragma once
// Stand-ins for the services whose subsystems have not landed yet. Each keeps the
// interface the shell relies on and does nothing visible beyond a log line; the
// application replaces them one by one as the real services arrive.
#include "input/dictation_control.h"

#include <QObject>
#include <QString>

namespace quillsong {

class DataStore;

// The language-model provider settings (AI enhancement subsystem).
class AIService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// The enhancement service: off, no presets.
class AIEnhancementService : public QObject, public EnhancementControl {
    Q_OBJECT
public:
    AIEnhancementService(AIService& aiService, DataStore& store, QObject* parent = nullptr);
    bool isEnhancementEnabled() const override { return false; }
    void setEnhancementEnabled(bool) override {}
    QList<QUuid> fetchAllPresets() const override { return {}; }
    std::optional<QUuid> fetchPreset(const QUuid&) const override { return std::nullopt; }
    void selectPreset(const QUuid&) override {}
    void validateSelectedPreset() {}

private:
    AIService& m_aiService;
    DataStore& m_store;
};

// The software updater: no feed yet, so a check is never possible.
class UpdaterViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    void setCanCheckForUpdates(bool can);
    void checkForUpdates();
    void checkForUpdatesInBackground();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool can);

private:
    bool m_canCheckForUpdates = false;
};

// The dictation controller as far as the shell and the hotkeys use it. It listens to
// the toggle and dismiss events (D-Bus, command line, tray) and logs them; no
// recording starts until the real controller replaces it.
class DictationControllerStub : public DictationControl {
    Q_OBJECT
public:
    DictationControllerStub(DataStore& store, AIEnhancementService& enhancement, QObject* parent = nullptr);

    DataStore& modelContext() const { return m_store; }
    RecordingState recordingState() const override { return RecordingState::idle; }
    bool isMiniRecorderVisible() const override { return false; }
    void handleToggleMiniRecorder() override;
    void toggleMiniRecorder(std::optional<QUuid> powerModeId) override;
    void cancelRecording() override;
    void dismissMiniRecorder();
    EnhancementControl* enhancementService() const override { return &m_enhancement; }
    void resetRecordingStateOnLaunch();
    void releaseWhisperContext();
    bool hasCurrentTranscriptionModel() const { return false; }

private:
    DataStore& m_store;
    AIEnhancementService& m_enhancement;
};

// Focused-application tracking of the Power Mode engine.
class ActiveWindowService : public QObject {
    Q_OBJECT
public:
    static ActiveWindowService& shared();
    AIEnhancementService* enhancementService = nullptr;
    DictationControllerStub* whisperState = nullptr;
};

// Warms the selected model after the machine wakes (local engines).
class ModelPrewarmSeam : public QObject {
    Q_OBJECT
public:
    ModelPrewarmSeam(DictationControllerStub& whisperState, DataStore& store, QObject* parent = nullptr);
};

}  // namespace quillsong
