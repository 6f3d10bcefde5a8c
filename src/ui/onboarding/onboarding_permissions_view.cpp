#include "ui/onboarding/onboarding_permissions_view.h"

#include "audio/audio_device_manager.h"
#include "engines/local_model_library.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "platform/atspi/accessibility_status.h"
#include "ui/onboarding/onboarding_model_download_view.h"
#include "ui/onboarding/onboarding_tutorial_view.h"
#include "ui/settings/settings_widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace quillsong {

using Option = HotkeyManager::HotkeyOption;

// The microphone's live level: a track with a green fill that follows the meter.
class LevelBar : public QWidget {
public:
    explicit LevelBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("microphoneLevel"));
        setFixedSize(240, 8);
        setAccessibleName(QStringLiteral("Microphone level"));
    }
    void setLevel(float level) {
        if (level == m_level) return;
        m_level = level;
        update();
    }
    float level() const { return m_level; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF track = QRectF(rect());
        p.setBrush(QColor(255, 255, 255, 38));
        p.drawRoundedRect(track, 4, 4);
        if (m_level <= 0) return;
        p.setBrush(QColor(52, 199, 89));
        p.drawRoundedRect(QRectF(0, 0, std::max<qreal>(8, track.width() * m_level), track.height()), 4, 4);
    }

private:
    float m_level = 0;
};

// The row of dots above the card: one per step, lit up to the current one, which is a
// little larger.
class StepDots : public QWidget {
public:
    StepDots(int count, QWidget* parent) : QWidget(parent), m_count(count) { setFixedSize(count * 16 + 4, 14); }
    void setCurrent(int index) {
        m_current = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < m_count; ++i) {
            const qreal d = i == m_current ? 9.6 : 8.0;
            p.setBrush(i <= m_current ? onboardingAccent() : QColor(255, 255, 255, 26));
            const QPointF c(6 + i * 16.0, height() / 2.0);
            p.drawEllipse(c, d / 2, d / 2);
        }
    }

private:
    int m_count;
    int m_current = 0;
};

namespace {

// The new step's card comes in by fading up (a slight spring would move the layout).
void springIn(QWidget* card) {
    auto* effect = new QGraphicsOpacityEffect(card);
    effect->setOpacity(0.0);
    card->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", card);
    fade->setDuration(350);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(fade, &QAbstractAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QFrame* menuPanel(const QString& label, QComboBox* menu, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("onboardingMenuPanel"));
    panel->setStyleSheet(QStringLiteral(
        "#onboardingMenuPanel { background: rgba(255,255,255,13); border-radius: 12px; }"
        "QComboBox { color: white; font-size: 16px; font-weight: 500; padding: 10px 16px;"
        " background: rgba(255,255,255,26); border: 1px solid rgba(255,255,255,51); border-radius: 10px; }"
        "QComboBox:focus { border: 1px solid rgba(10,132,255,200); }"
        "QComboBox::drop-down { border: none; background: transparent; width: 28px; }"
        "QComboBox::down-arrow { image: url(:/onboarding/chevron-updown.svg); width: 12px; height: 12px; }"
        "QComboBox QAbstractItemView { color: white; background: #1c1c22; selection-background-color: #0a84ff; }"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    QLabel* text = onboardingLabel(label, 16, QFont::Medium, 0.8, panel);
    text->setBuddy(menu);
    row->addWidget(text);
    row->addWidget(menu, 1);
    menu->setParent(panel);
    menu->setAccessibleName(label);
    return panel;
}

}  // namespace

// The view's coroutines: each holds the view only through a guard, since the view can
// go (onboarding ended) while they wait.
struct PermissionsTasks {
    static QCoro::Task<void> checkMicrophone(QPointer<OnboardingPermissionsView> view, QString uid,
                                             bool reportFailure) {
        auto check =
            view->m_services.checkMicrophone ? view->m_services.checkMicrophone(uid) : audio::checkMicrophone(uid);
        const audio::MicrophoneCheck result = co_await std::move(check);
        if (!view) co_return;
        view->m_checkingMicrophone = false;
        view->m_microphoneError = result.ok || !reportFailure ? QString() : result.error;
        view->setState(view->indexOf(OnboardingPermission::PermissionType::microphone), result.ok);
        if (result.ok) view->m_services.devices->loadAvailableDevices();
        view->refresh();
    }

    static QCoro::Task<void> handOver(QPointer<OnboardingPermissionsView> view) {
        std::optional<std::pair<ModelProvider, QString>> found;
        if (view->m_services.findHostedModel) {
            auto search = view->m_services.findHostedModel();
            found = co_await std::move(search);
        }
        if (!view) co_return;
        view->m_searching = false;
        if (found) {
            LocalModelLibrary& models = *view->m_services.models;
            for (const TranscriptionModel& model : models.allAvailableModels()) {
                if (model.name() != found->second) continue;
                models.setDefaultTranscriptionModel(model);
                view->showNext(true);
                co_return;
            }
        }
        view->showNext(false);
    }
};

OnboardingPermissionsView::OnboardingPermissionsView(OnboardingServices services, QWidget* parent)
    : OnboardingBackgroundView(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("onboardingPermissionsView"));
    m_permissions = {
        {QUuid::createUuid(), QStringLiteral("Microphone Access"),
         QStringLiteral("Enable your microphone to start speaking and converting your voice to text instantly."),
         QStringLiteral("waveform"), PermissionType::microphone},
        {QUuid::createUuid(), QStringLiteral("Microphone Selection"),
         QStringLiteral("Select the audio input device you want to use with Quillsong."), QStringLiteral("headphones"),
         PermissionType::audioDeviceSelection},
        {QUuid::createUuid(), QStringLiteral("Accessibility Access"),
         QStringLiteral("Allow Quillsong to help you type anywhere on your desktop."), QStringLiteral("accessibility"),
         PermissionType::accessibility},
        {QUuid::createUuid(), QStringLiteral("Keyboard Shortcut"),
         QStringLiteral("Set up a keyboard shortcut to quickly access Quillsong from anywhere."),
         QStringLiteral("keyboard"), PermissionType::keyboardShortcut},
    };
    m_states = QList<bool>(m_permissions.size(), false);

    const StepColumn step = makeStepColumn(this, QMargins(20, 40, 20, 20), 40);
    QWidget* content = step.content;
    QVBoxLayout* column = step.column;

    m_dots = new StepDots(int(m_permissions.size()), content);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);

    auto* card = new QWidget(content);
    m_card = card;
    card->setFixedWidth(400);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 40, 0, 40);
    cardColumn->setSpacing(30);
    m_badge = new IconBadge(card);
    cardColumn->addWidget(m_badge, 0, Qt::AlignHCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(12);
    m_title = onboardingLabel(QString(), 22, QFont::Bold, 1.0, card);
    m_title->setObjectName(QStringLiteral("stepTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_description = onboardingLabel(QString(), 14, QFont::Normal, 0.7, card);
    m_description->setObjectName(QStringLiteral("stepDescription"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    text->addWidget(m_title);
    text->addWidget(m_description);
    cardColumn->addLayout(text);

    // The device block.
    m_deviceBlock = new QWidget(card);
    auto* deviceColumn = new QVBoxLayout(m_deviceBlock);
    deviceColumn->setContentsMargins(0, 0, 0, 0);
    deviceColumn->setSpacing(20);
    m_deviceMenu = new QComboBox;
    m_deviceMenu->setObjectName(QStringLiteral("deviceMenu"));
    m_deviceMenu->setPlaceholderText(QStringLiteral("Select Device"));
    m_devicePanel = menuPanel(QStringLiteral("Microphone:"), m_deviceMenu, m_deviceBlock);
    deviceColumn->addWidget(m_devicePanel);
    m_noDevices = new QWidget(m_deviceBlock);
    m_noDevices->setObjectName(QStringLiteral("noMicrophones"));
    auto* none = new QVBoxLayout(m_noDevices);
    none->setSpacing(12);
    auto* noneIcon = new QLabel(m_noDevices);
    noneIcon->setPixmap(
        onboardingIcon(QStringLiteral("mic-slash"), QColor(255, 255, 255, 140), 36, devicePixelRatioF()));
    noneIcon->setAlignment(Qt::AlignCenter);
    none->addWidget(noneIcon);
    QLabel* noneText = onboardingLabel(QStringLiteral("No microphones found"), 13, QFont::Normal, 0.55, m_noDevices);
    noneText->setAlignment(Qt::AlignCenter);
    none->addWidget(noneText);
    deviceColumn->addWidget(m_noDevices);
    QLabel* advice =
        onboardingLabel(QStringLiteral("For best results, using your computer's built-in microphone is recommended."),
                        12, QFont::Normal, 0.7, m_deviceBlock);
    advice->setAlignment(Qt::AlignCenter);
    advice->setWordWrap(true);
    deviceColumn->addWidget(advice);
    cardColumn->addWidget(m_deviceBlock);
    connect(m_deviceMenu, &QComboBox::activated, this, &OnboardingPermissionsView::chooseDevice);

    // The shortcut block.
    m_shortcutBlock = new QWidget(card);
    auto* shortcutColumn = new QVBoxLayout(m_shortcutBlock);
    shortcutColumn->setContentsMargins(0, 0, 0, 0);
    shortcutColumn->setSpacing(16);
    m_hotkeyMenu = new QComboBox;
    m_hotkeyMenu->setObjectName(QStringLiteral("hotkeyMenu"));
    auto* items = qobject_cast<QStandardItemModel*>(m_hotkeyMenu->model());
    for (Option option : {Option::rightOption, Option::leftOption, Option::leftControl, Option::rightControl,
                          Option::fn, Option::rightCommand, Option::rightShift}) {
        m_hotkeyMenu->addItem(HotkeyManager::displayName(option), int(option));
        if (!HotkeyManager::isAvailable(option)) items->item(m_hotkeyMenu->count() - 1)->setEnabled(false);
    }
    shortcutColumn->addWidget(menuPanel(QStringLiteral("Shortcut:"), m_hotkeyMenu, m_shortcutBlock));
    m_recorder = new ShortcutRecorder(*m_services.shortcuts, HotkeyManager::kToggleShortcut1, m_shortcutBlock);
    m_recorder->setObjectName(QStringLiteral("shortcutRecorder"));
    QPalette light = m_recorder->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        light.setColor(role, QColor(255, 255, 255, 200));
    m_recorder->setPalette(light);
    shortcutColumn->addWidget(m_recorder, 0, Qt::AlignHCenter);
    cardColumn->addWidget(m_shortcutBlock);
    connect(m_hotkeyMenu, &QComboBox::activated, this, [this](int item) {
        const auto option = Option(m_hotkeyMenu->itemData(item).toInt());
        m_services.hotkeys->setSelectedHotkey1(option);  // stored and armed at once
        setCurrentState(HotkeyManager::isModifierKey(option));
    });
    connect(m_recorder, &ShortcutRecorder::shortcutChanged, this, [this] {
        // The manager re-reads its shortcuts when its slot is set again.
        m_services.hotkeys->setSelectedHotkey1(m_services.hotkeys->selectedHotkey1());
        if (currentType() == PermissionType::keyboardShortcut)
            setCurrentState(m_services.shortcuts->hasShortcut(HotkeyManager::kToggleShortcut1));
    });
    connect(m_services.hotkeys, &HotkeyManager::selectedHotkey1Changed, this, [this] {
        if (currentType() == PermissionType::keyboardShortcut)
            setCurrentState(m_services.hotkeys->selectedHotkey1() != Option::none);
        refresh();
    });

    // The microphone step: the level shows that sound arrives.
    m_levelBlock = new QWidget(card);
    auto* levelColumn = new QVBoxLayout(m_levelBlock);
    levelColumn->setContentsMargins(0, 0, 0, 0);
    levelColumn->setSpacing(8);
    m_levelBar = new LevelBar(m_levelBlock);
    levelColumn->addWidget(m_levelBar, 0, Qt::AlignHCenter);
    QLabel* levelCaption =
        onboardingLabel(QStringLiteral("Say something: the bar moves while your microphone hears you."), 12,
                        QFont::Normal, 0.6, m_levelBlock);
    levelCaption->setAlignment(Qt::AlignCenter);
    levelCaption->setWordWrap(true);
    levelColumn->addWidget(levelCaption);
    cardColumn->addWidget(m_levelBlock);
    m_meter = new audio::MicrophoneLevelMeter(this);
    connect(m_meter, &audio::MicrophoneLevelMeter::levelChanged, m_levelBar, &LevelBar::setLevel);

    m_status = onboardingLabel(QString(), 13, QFont::Normal, 0.75, card);
    m_status->setObjectName(QStringLiteral("stepStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardColumn->addWidget(m_status);
    // Centred by stretches, not by alignment: an aligned item gets its size hint, which
    // leaves wrapped text too little height.
    auto* cardRow = new QHBoxLayout;
    cardRow->addStretch();
    cardRow->addWidget(card);
    cardRow->addStretch();
    column->addLayout(cardRow);

    const StepButtons stepButtons =
        addStepButtons(column, content, QStringLiteral("permissionButton"), QStringLiteral("skipPermissionButton"));
    m_mainButton = stepButtons.main;
    m_skipButton = stepButtons.skip;
    column->addStretch();
    connect(m_mainButton, &QPushButton::clicked, this, &OnboardingPermissionsView::requestPermission);
    connect(m_skipButton, &QPushButton::clicked, this, &OnboardingPermissionsView::moveToNextPermission);

    // One watcher of the accessibility switch for the view's life.
    m_accessibility = new AccessibilityStatus(this);
    connect(m_accessibility, &AccessibilityStatus::enabledChanged, this,
            [this](bool enabled) { setState(indexOf(PermissionType::accessibility), enabled); });

    connect(m_services.devices, &audio::AudioDeviceManager::availableDevicesChanged, this,
            &OnboardingPermissionsView::refresh);
    connect(m_services.devices, &audio::AudioDeviceManager::selectedDeviceIDChanged, this,
            &OnboardingPermissionsView::refresh);
    refresh();
}

OnboardingPermissionsView::~OnboardingPermissionsView() = default;

void OnboardingPermissionsView::showEvent(QShowEvent* event) {
    OnboardingBackgroundView::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    checkExistingPermissions();
    m_services.devices->loadAvailableDevices();
    m_mainButton->setFocus();
}

void OnboardingPermissionsView::hideEvent(QHideEvent* event) {
    m_meter->stop();  // the microphone is not held while nobody looks
    OnboardingBackgroundView::hideEvent(event);
}

int OnboardingPermissionsView::indexOf(PermissionType type) const {
    for (int i = 0; i < m_permissions.size(); ++i)
        if (m_permissions[i].type == type) return i;
    return -1;
}

void OnboardingPermissionsView::checkExistingPermissions() {
    // The microphone counts once a short capture on it delivered sound; the check runs
    // quietly here and reports failures only when the user asks.
    setState(indexOf(PermissionType::audioDeviceSelection), m_services.devices->selectedDeviceID().has_value());
    setState(indexOf(PermissionType::accessibility), m_accessibility->isEnabled());
    setState(indexOf(PermissionType::keyboardShortcut), m_services.hotkeys->isHotkeyConfigured());
    startMicrophoneCheck(false);
}

void OnboardingPermissionsView::setState(int index, bool done) {
    if (index < 0 || index >= m_states.size()) return;
    m_states[index] = done;
    refresh();
}

QString OnboardingPermissionsView::buttonTitle() const {
    if (currentType() == PermissionType::audioDeviceSelection) return QStringLiteral("Continue");
    if (isCurrentDone()) return QStringLiteral("Continue");
    if (currentType() == PermissionType::keyboardShortcut) return QStringLiteral("Set Shortcut");
    if (currentType() == PermissionType::microphone && m_checkingMicrophone) return QStringLiteral("Checking…");
    return QStringLiteral("Enable Access");
}

std::optional<QString> OnboardingPermissionsView::currentMicrophoneUid() const {
    const audio::AudioDeviceManager& devices = *m_services.devices;
    const audio::AudioDeviceID id = devices.getCurrentDevice();
    std::optional<QString> uid =
        id ? devices.getDeviceName(id, audio::AudioDeviceManager::DeviceProperty::uid) : std::nullopt;
    if (!uid) {
        if (const auto fallback = devices.selectFallbackDevice())
            uid = devices.getDeviceName(*fallback, audio::AudioDeviceManager::DeviceProperty::uid);
    }
    return uid;
}

void OnboardingPermissionsView::followMicrophoneLevel(bool shown) {
    if (!shown) {
        m_meter->stop();
        return;
    }
    if (m_meter->isRunning()) return;
    if (const std::optional<QString> uid = currentMicrophoneUid()) m_meter->start(*uid);
}

void OnboardingPermissionsView::startMicrophoneCheck(bool reportFailure) {
    if (m_checkingMicrophone) return;
    const std::optional<QString> uid = currentMicrophoneUid();
    if (!uid && !m_services.checkMicrophone) {
        m_microphoneError = reportFailure ? QStringLiteral(
                                                "The sound server lists no microphone. Connect one, or "
                                                "check that PipeWire or PulseAudio is running.")
                                          : QString();
        setState(indexOf(PermissionType::microphone), false);
        return;
    }
    m_checkingMicrophone = true;
    m_microphoneError.clear();
    refresh();
    PermissionsTasks::checkMicrophone(QPointer(this), uid.value_or(QString()), reportFailure);
}

void OnboardingPermissionsView::requestPermission() {
    if (m_searching || m_handedOver) return;
    if (isCurrentDone()) {
        moveToNextPermission();
        return;
    }
    switch (currentType()) {
    case PermissionType::microphone: startMicrophoneCheck(true); break;
    case PermissionType::audioDeviceSelection: {
        audio::AudioDeviceManager& devices = *m_services.devices;
        const bool listed = !devices.availableDevices().isEmpty();
        devices.loadAvailableDevices();
        devices.selectInputMode(audio::AudioInputMode::custom);  // first, as above
        if (listed) {
            if (const auto fallback = devices.selectFallbackDevice()) devices.selectDevice(*fallback);
        }
        setCurrentState(true);
        moveToNextPermission();
        break;
    }
    case PermissionType::accessibility:
        m_accessibilityError = !AccessibilityStatus::requestEnabled();
        refresh();
        break;  // the watcher marks the step done once the switch is on
    case PermissionType::screenRecording:
    case PermissionType::keyboardShortcut: break;
    }
}

void OnboardingPermissionsView::moveToNextPermission() {
    if (m_searching || m_handedOver) return;
    if (m_index < m_permissions.size() - 1) {
        ++m_index;
        refresh();
        springIn(m_card);
        if (m_skipButton->isVisible() && !m_mainButton->isEnabled()) m_skipButton->setFocus();
        else m_mainButton->setFocus();
        return;
    }
    startHandOver();
}

void OnboardingPermissionsView::startHandOver() {
    m_searching = true;
    refresh();
    PermissionsTasks::handOver(QPointer(this));
}

void OnboardingPermissionsView::showNext(bool tutorial) {
    m_handedOver = true;
    refresh();
    QWidget* next = tutorial ? static_cast<QWidget*>(new OnboardingTutorialView(m_services))
                             : new OnboardingModelDownloadView(m_services);
    presentOver(next);
    Q_EMIT handedOver(tutorial);
}

void OnboardingPermissionsView::chooseDeviceOnAppearing() {
    audio::AudioDeviceManager& devices = *m_services.devices;
    if (devices.availableDevices().isEmpty()) return;
    // A device the user already chose stays; otherwise the built-in one, else the first.
    std::optional<audio::AudioDeviceID> choice = devices.selectedDeviceID();
    if (!choice || !devices.isDeviceAvailable(*choice)) choice = devices.selectFallbackDevice();
    if (!choice) return;
    // The mode first: switching it with no device selected yet queues a choice of its own,
    // which must not land after ours.
    devices.selectInputMode(audio::AudioInputMode::custom);
    devices.selectDevice(*choice);
    setCurrentState(true);
}

void OnboardingPermissionsView::chooseDevice(int item) {
    const QVariant id = m_deviceMenu->itemData(item);
    if (!id.isValid()) return;
    m_services.devices->selectInputMode(audio::AudioInputMode::custom);  // first, as above
    m_services.devices->selectDevice(audio::AudioDeviceID(id.toUInt()));
    setCurrentState(true);
}

void OnboardingPermissionsView::refreshDevices() {
    const audio::AudioDeviceManager& devices = *m_services.devices;
    const bool any = !devices.availableDevices().isEmpty();
    m_devicePanel->setVisible(any);
    m_noDevices->setVisible(!any);
    QSignalBlocker block(m_deviceMenu);
    m_deviceMenu->clear();
    int selected = -1;
    for (const audio::AudioDeviceEntry& device : devices.availableDevices()) {
        if (devices.selectedDeviceID() == device.id) selected = m_deviceMenu->count();
        m_deviceMenu->addItem(device.name.isEmpty() ? QStringLiteral("Unknown Device") : device.name, device.id);
    }
    m_deviceMenu->setCurrentIndex(selected);
}

void OnboardingPermissionsView::refreshHotkey() {
    const Option current = m_services.hotkeys->selectedHotkey1();
    QSignalBlocker block(m_hotkeyMenu);
    m_hotkeyMenu->setPlaceholderText(HotkeyManager::displayName(current));
    m_hotkeyMenu->setCurrentIndex(m_hotkeyMenu->findData(int(current)));
    m_recorder->setVisible(current == Option::custom);
    m_recorder->refresh();
}

void OnboardingPermissionsView::refresh() {
    if (m_index < 0 || m_index >= m_permissions.size()) return;
    const OnboardingPermission& step = m_permissions.at(m_index);
    const bool done = isCurrentDone();
    m_dots->setCurrent(m_index);
    m_badge->setIcon(done ? QStringLiteral("seal-check") : step.icon, done ? 50 : 40);
    m_title->setText(step.title);
    m_description->setText(step.description);

    const bool onDevices = step.type == PermissionType::audioDeviceSelection;
    m_deviceBlock->setVisible(onDevices);
    if (onDevices) {
        const bool any = !m_services.devices->availableDevices().isEmpty();
        if (any && !m_devicePanelShown) {
            m_devicePanelShown = true;
            chooseDeviceOnAppearing();  // calls back into refresh() through setState
        } else if (!any) {
            m_devicePanelShown = false;
        }
        refreshDevices();
    }
    const bool onMicrophone = step.type == PermissionType::microphone;
    m_levelBlock->setVisible(onMicrophone);
    followMicrophoneLevel(onMicrophone && isVisible());
    m_shortcutBlock->setVisible(step.type == PermissionType::keyboardShortcut);
    if (step.type == PermissionType::keyboardShortcut) refreshHotkey();

    QString status;
    switch (step.type) {
    case PermissionType::microphone: status = m_microphoneError; break;
    case PermissionType::accessibility:
        if (done) break;
        status = m_accessibilityError
                     ? QStringLiteral(
                           "The accessibility bus did not answer. Turn on assistive technologies in your "
                           "desktop's accessibility settings, then come back.")
                     : QStringLiteral(
                           "Quillsong reads the text around your cursor through the desktop's accessibility "
                           "bus, to fit spacing and capitalization; on X11 the paste itself is a Ctrl+V "
                           "keystroke sent through XTest. \"Enable Access\" turns the bus on; you can also "
                           "turn on assistive technologies in your desktop's accessibility settings.");
        break;
    case PermissionType::keyboardShortcut:
        if (m_services.waylandSession)
            status = QStringLiteral(
                "On Wayland, Quillsong hears this key only while an X11 window has the focus. "
                "To dictate anywhere, bind the command \"quillsong --toggle-recorder\" to a key "
                "in your desktop's keyboard shortcut settings.");
        break;
    default: break;
    }
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());

    m_mainButton->setText(m_searching ? QStringLiteral("Continue") : buttonTitle());
    m_mainButton->setAccessibleName(m_mainButton->text());
    m_mainButton->setEnabled(!m_searching && !m_handedOver &&
                             !(step.type == PermissionType::microphone && m_checkingMicrophone));
    m_skipButton->setVisible(!done && step.type != PermissionType::audioDeviceSelection &&
                             step.type != PermissionType::keyboardShortcut);
    m_mainButton->update();
}

}  // namespace quillsong
