#pragma once
// The second screen of the first run: four steps, one at a time: the microphone
// answers, the input device is chosen, the accessibility bus is on, and the recording
// hotkey is set. Leaving the last step hands over to the model download or, when a
// hosted provider already has a usable key, straight to the try-it-out step.
#include "ui/onboarding/onboarding_services.h"
#include "ui/onboarding/onboarding_widgets.h"

#include <QList>
#include <QUuid>

class QComboBox;
class QFrame;
class QLabel;

namespace quillsong {

class AccessibilityStatus;
class ShortcutRecorder;

struct OnboardingPermission {
    enum class PermissionType { microphone, audioDeviceSelection, accessibility, screenRecording, keyboardShortcut };
    QUuid id;
    QString title;
    QString description;
    QString icon;
    PermissionType type;
};

class OnboardingPermissionsView : public OnboardingBackgroundView {
    Q_OBJECT
public:
    using PermissionType = OnboardingPermission::PermissionType;

    OnboardingPermissionsView(OnboardingServices services, QWidget* parent = nullptr);
    ~OnboardingPermissionsView() override;

    const QList<OnboardingPermission>& permissions() const { return m_permissions; }
    int currentPermissionIndex() const { return m_index; }
    bool permissionState(int index) const { return m_states.value(index); }
    bool isCurrentDone() const { return m_states.value(m_index); }
    QString buttonTitle() const;
    bool isSearchingHostedModel() const { return m_searching; }
    bool isCheckingMicrophone() const { return m_checkingMicrophone; }
    // The live level of the microphone step (0..1), and whether it is being read.
    float microphoneLevel() const { return m_meter->level(); }
    bool isMeteringMicrophone() const { return m_meter->isRunning(); }
    // The current step's card has come in fully.
    bool isCardSettled() const { return m_card && !m_card->graphicsEffect(); }

    void requestPermission();
    void moveToNextPermission();

    PillButton* mainButton() const { return m_mainButton; }
    SkipButton* skipButton() const { return m_skipButton; }
    QComboBox* deviceMenu() const { return m_deviceMenu; }
    QComboBox* hotkeyMenu() const { return m_hotkeyMenu; }
    ShortcutRecorder* shortcutRecorder() const { return m_recorder; }
    QLabel* statusLine() const { return m_status; }

Q_SIGNALS:
    // The hand-over showed the model download step (false) or the tutorial (true).
    void handedOver(bool tutorial);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend struct PermissionsTasks;
    void checkExistingPermissions();
    void setState(int index, bool done);
    void setCurrentState(bool done) { setState(m_index, done); }
    int indexOf(PermissionType type) const;
    PermissionType currentType() const { return m_permissions.at(m_index).type; }
    void refresh();
    void refreshDevices();
    void refreshHotkey();
    void chooseDeviceOnAppearing();
    void chooseDevice(int deviceIndex);
    void startMicrophoneCheck(bool reportFailure);
    std::optional<QString> currentMicrophoneUid() const;
    // The live level runs while the microphone step is shown.
    void followMicrophoneLevel(bool shown);
    void startHandOver();
    void showNext(bool tutorial);

    OnboardingServices m_services;
    QList<OnboardingPermission> m_permissions;
    QList<bool> m_states;
    int m_index = 0;
    bool m_appeared = false;
    bool m_searching = false;
    bool m_handedOver = false;
    bool m_checkingMicrophone = false;
    bool m_devicePanelShown = false;
    QString m_microphoneError;
    bool m_accessibilityError = false;  // the bus refused to turn on
    AccessibilityStatus* m_accessibility = nullptr;

    class StepDots* m_dots = nullptr;
    QWidget* m_card = nullptr;
    IconBadge* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_deviceBlock = nullptr;
    QFrame* m_devicePanel = nullptr;
    QWidget* m_noDevices = nullptr;
    QComboBox* m_deviceMenu = nullptr;
    QWidget* m_shortcutBlock = nullptr;
    QComboBox* m_hotkeyMenu = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
    QWidget* m_levelBlock = nullptr;
    class LevelBar* m_levelBar = nullptr;
    audio::MicrophoneLevelMeter* m_meter = nullptr;
    QLabel* m_status = nullptr;
    PillButton* m_mainButton = nullptr;
    SkipButton* m_skipButton = nullptr;
};

}  // namespace quillsong
