#pragma once
// The "Audio Input" page: how the microphone for recordings is found (the system
// default, one fixed device, or an ordered list of preferred devices). Everything
// shown and changed belongs to the audio device manager.
#include "ui/common/card_background.h"
#include "audio/audio_device_manager.h"

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace quillsong {

// One of the three input-mode cards.
class InputModeCard : public CardButton {
    Q_OBJECT
public:
    InputModeCard(audio::AudioInputMode mode, bool isSelected, QWidget* parent = nullptr);
    audio::AudioInputMode mode() const { return m_mode; }

private:
    audio::AudioInputMode m_mode;
};

// A device of the "Custom Device" list.
class DeviceSelectionCard : public CardButton {
    Q_OBJECT
public:
    DeviceSelectionCard(const QString& name, bool isSelected, bool isActive, QWidget* parent = nullptr);
    bool isActive() const { return m_active; }

private:
    bool m_active;
};

// A device of the priority list or of the other connected devices.
class DevicePriorityCard : public CardBackground {
    Q_OBJECT
public:
    struct Fields {
        QString name;
        std::optional<int> priority;
        bool isActive = false, isPrioritized = false, isAvailable = true, canMoveUp = false, canMoveDown = false;
    };
    explicit DevicePriorityCard(const Fields& fields, QWidget* parent = nullptr);

    const Fields& fields() const { return m_fields; }
    QString positionText() const;
    QString badgeText() const;  // "Active", "Unavailable" or empty
    QPushButton* upButton() const { return m_up; }
    QPushButton* downButton() const { return m_down; }
    QPushButton* toggleButton() const { return m_toggle; }

Q_SIGNALS:
    void togglePriority();
    void moveUp();
    void moveDown();

private:
    Fields m_fields;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QPushButton* m_toggle = nullptr;
};

class AudioInputSettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit AudioInputSettingsView(audio::AudioDeviceManager& manager, QWidget* parent = nullptr);

    QList<InputModeCard*> modeCards() const;
    QList<DeviceSelectionCard*> deviceCards() const;
    QList<DevicePriorityCard*> priorityCards() const;     // the priority list, in order
    QList<DevicePriorityCard*> otherDeviceCards() const;  // below the divider
    QWidget* modeSection() const { return m_modeSection; }
    // The texts shown in the mode section, in order (headings, names, empty states).
    QStringList modeSectionTexts() const;

    void moveUp(const audio::PrioritizedDevice& entry);
    void moveDown(const audio::PrioritizedDevice& entry);

private:
    void rebuild();
    void buildSystemDefault(QVBoxLayout* layout);
    void buildCustom(QVBoxLayout* layout);
    void buildPrioritized(QVBoxLayout* layout);
    void move(const audio::PrioritizedDevice& entry, int step);

    audio::AudioDeviceManager& m_manager;
    QWidget* m_modeRow = nullptr;
    QWidget* m_modeSection = nullptr;
    bool m_rebuildPending = false;
};

}  // namespace quillsong
