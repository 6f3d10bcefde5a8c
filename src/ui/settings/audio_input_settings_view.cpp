#include "ui/settings/audio_input_settings_view.h"

#include "ui/common/compact_hero_section.h"
#include "ui/common/divider.h"
#include "ui/common/preset_icon_view.h"
#include "ui/settings/settings_widgets.h"
#include "ui/common/ui_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {
namespace {
using audio::AudioInputMode;

QString modeDescription(AudioInputMode mode) {
    switch (mode) {
    case AudioInputMode::systemDefault: return QStringLiteral("Use your computer's default input");
    case AudioInputMode::custom: return QStringLiteral("Select a specific input device");
    case AudioInputMode::prioritized: return QStringLiteral("Set up device priority order");
    }
    return {};
}

QLabel* audioInputLabel(const QString& text, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* badge(const QString& text, QWidget* parent) {
    auto* label = audioInputLabel(text, parent);
    label->setObjectName(QStringLiteral("badge"));
    label->setWordWrap(false);
    label->setStyleSheet(
        text == QStringLiteral("Active")
            ? QStringLiteral("color: #1e8e3e; background: rgba(52,199,89,26); border-radius: 8px; padding: 2px 10px;")
            : QStringLiteral("background: rgba(128,128,128,40); border-radius: 8px; padding: 2px 10px;"));
    return label;
}

QString modeSymbol(AudioInputMode mode) {
    switch (mode) {
    case AudioInputMode::systemDefault: return QStringLiteral("display");
    case AudioInputMode::custom: return QStringLiteral("mic.circle.fill");
    case AudioInputMode::prioritized: return QStringLiteral("list.number");
    }
    return {};
}

// Blue when selected, else the secondary colour.
QColor symbolColor(const QWidget* w, bool selected) {
    return selected ? QColor(0x0a, 0x84, 0xff) : w->palette().color(QPalette::PlaceholderText);
}

// A card's content padding inside its background.
constexpr int kCardPadding = 12;

CardBackground* card(QWidget* parent) { return new CardBackground(CardStyle{false, 16, false}, parent); }
}  // namespace

InputModeCard::InputModeCard(AudioInputMode mode, bool isSelected, QWidget* parent)
    : CardButton(16, parent), m_mode(mode) {
    setObjectName(QStringLiteral("modeCard"));
    setChecked(isSelected);
    setAccessibleName(audio::audioInputModeText(mode));
    setAccessibleDescription(modeDescription(mode));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(12);
    auto* symbol = new PresetIconView(modeSymbol(mode), 28, this);
    symbol->setObjectName(QStringLiteral("symbol"));
    symbol->setColor(symbolColor(this, isSelected));
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(symbol, 0, Qt::AlignLeft);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = audioInputLabel(audio::audioInputModeText(mode), this);
    title->setObjectName(QStringLiteral("title"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    texts->addWidget(title);
    auto* description = audioInputLabel(modeDescription(mode), this, true);
    description->setObjectName(QStringLiteral("description"));
    texts->addWidget(description);
    column->addLayout(texts);
    column->addStretch();
    for (QLabel* l : {title, description}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DeviceSelectionCard::DeviceSelectionCard(const QString& name, bool isSelected, bool isActive, QWidget* parent)
    : CardButton(16, parent), m_active(isActive) {
    setObjectName(QStringLiteral("deviceCard"));
    setChecked(isSelected);
    setAccessibleName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kCardPadding, kCardPadding - 2, kCardPadding, kCardPadding - 2);
    auto* mark =
        new PresetIconView(isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 18, this);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setColor(symbolColor(this, isSelected));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(mark);
    auto* label = audioInputLabel(name, this);
    label->setObjectName(QStringLiteral("name"));
    label->setWordWrap(false);
    row->addWidget(label);
    row->addStretch();
    if (isActive) row->addWidget(badge(QStringLiteral("Active"), this));
    for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DevicePriorityCard::DevicePriorityCard(const Fields& fields, QWidget* parent)
    : CardBackground(CardStyle{fields.isActive, 10, false}, parent), m_fields(fields) {
    setObjectName(QStringLiteral("priorityCard"));
    auto* row = new QHBoxLayout(this);
    auto* position = audioInputLabel(positionText(), this);
    position->setObjectName(QStringLiteral("position"));
    position->setFixedWidth(24);
    row->addWidget(position);
    auto* name = audioInputLabel(fields.name, this, !fields.isAvailable);
    name->setObjectName(QStringLiteral("name"));
    row->addWidget(name);
    row->addStretch();
    if (!badgeText().isEmpty()) row->addWidget(badge(badgeText(), this));
    if (fields.isPrioritized) {
        m_up = new QPushButton(this);
        setSymbol(m_up, UiSymbol::up);
        m_up->setObjectName(QStringLiteral("moveUp"));
        m_up->setAccessibleName(QStringLiteral("Move up"));
        m_up->setEnabled(fields.canMoveUp);
        m_down = new QPushButton(this);
        setSymbol(m_down, UiSymbol::down);
        m_down->setObjectName(QStringLiteral("moveDown"));
        m_down->setAccessibleName(QStringLiteral("Move down"));
        m_down->setEnabled(fields.canMoveDown);
        for (QPushButton* b : {m_up, m_down}) {
            b->setFlat(true);
            row->addWidget(b);
        }
        connect(m_up, &QPushButton::clicked, this, &DevicePriorityCard::moveUp);
        connect(m_down, &QPushButton::clicked, this, &DevicePriorityCard::moveDown);
    }
    m_toggle = new QPushButton(this);
    setSymbol(m_toggle, fields.isPrioritized ? UiSymbol::remove : UiSymbol::add);
    m_toggle->setObjectName(QStringLiteral("togglePriority"));
    m_toggle->setFlat(true);
    m_toggle->setAccessibleName(fields.isPrioritized ? QStringLiteral("Remove from priority list")
                                                     : QStringLiteral("Add to priority list"));
    row->addWidget(m_toggle);
    connect(m_toggle, &QPushButton::clicked, this, &DevicePriorityCard::togglePriority);
}

QString DevicePriorityCard::positionText() const {
    return m_fields.priority ? QString::number(*m_fields.priority + 1) : QStringLiteral("-");
}

QString DevicePriorityCard::badgeText() const {
    if (m_fields.isActive) return QStringLiteral("Active");
    if (!m_fields.isAvailable && m_fields.isPrioritized) return QStringLiteral("Unavailable");
    return {};
}

AudioInputSettingsView::AudioInputSettingsView(audio::AudioDeviceManager& manager, QWidget* parent)
    : QScrollArea(parent), m_manager(manager) {
    QVBoxLayout* page = preparePage(this, QStringLiteral("audioInputSettingsView"), QMargins(32, 24, 32, 40), 24);
    QWidget* content = page->parentWidget();
    page->addWidget(new CompactHeroSection(QStringLiteral("waveform"), QStringLiteral("Audio Input"),
                                           QStringLiteral("Configure your microphone preferences"), std::nullopt,
                                           content));

    page->addWidget(sectionHeading(QStringLiteral("Input Mode"), content));
    m_modeRow = new QWidget(content);
    auto* modes = new QHBoxLayout(m_modeRow);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(20);
    page->addWidget(m_modeRow);
    m_modeSection = new QWidget(content);
    m_modeSection->setObjectName(QStringLiteral("modeSection"));
    new QVBoxLayout(m_modeSection);
    m_modeSection->layout()->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_modeSection);
    page->addStretch();

    // Several changes usually come together (mode, selection, list): draw once.
    auto schedule = [this] {
        if (m_rebuildPending) return;
        m_rebuildPending = true;
        QTimer::singleShot(0, this, [this] { rebuild(); });
    };
    connect(&m_manager, &audio::AudioDeviceManager::availableDevicesChanged, this, schedule);
    connect(&m_manager, &audio::AudioDeviceManager::selectedDeviceIDChanged, this, schedule);
    connect(&m_manager, &audio::AudioDeviceManager::inputModeChanged, this, schedule);
    connect(&m_manager, &audio::AudioDeviceManager::prioritizedDevicesChanged, this, schedule);
    rebuild();
}

void AudioInputSettingsView::rebuild() {
    m_rebuildPending = false;
    auto* modes = static_cast<QHBoxLayout*>(m_modeRow->layout());
    while (QLayoutItem* item = modes->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (AudioInputMode mode : {AudioInputMode::systemDefault, AudioInputMode::custom, AudioInputMode::prioritized}) {
        auto* cardButton = new InputModeCard(mode, m_manager.inputMode() == mode, m_modeRow);
        connect(cardButton, &QPushButton::clicked, this, [this, mode] { m_manager.selectInputMode(mode); });
        modes->addWidget(cardButton);
    }

    auto* layout = static_cast<QVBoxLayout*>(m_modeSection->layout());
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();  // rebuilds run from the event loop, never inside a card's handler
        delete item;
    }
    auto* inner = new QWidget(m_modeSection);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    switch (m_manager.inputMode()) {
    case AudioInputMode::systemDefault: buildSystemDefault(column); break;
    case AudioInputMode::custom: buildCustom(column); break;
    case AudioInputMode::prioritized: buildPrioritized(column); break;
    }
    layout->addWidget(inner);
}

void AudioInputSettingsView::buildSystemDefault(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    layout->addWidget(sectionHeading(QStringLiteral("Current Device"), parent));
    CardBackground* frame = card(parent);
    frame->setObjectName(QStringLiteral("currentDeviceCard"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(kCardPadding, kCardPadding - 2, kCardPadding, kCardPadding - 2);
    auto* symbol = new PresetIconView(QStringLiteral("display"), 18, frame);
    symbol->setColor(symbolColor(frame, false));
    row->addWidget(symbol);
    std::optional<QString> name;
    if (const auto id = m_manager.getSystemDefaultInputDevice())
        name = m_manager.getDeviceName(*id, audio::AudioDeviceManager::DeviceProperty::name);
    auto* label = audioInputLabel(name.value_or(QStringLiteral("No device available")), frame);
    label->setObjectName(QStringLiteral("name"));
    row->addWidget(label);
    row->addStretch();
    row->addWidget(badge(QStringLiteral("Active"), frame));
    layout->addWidget(frame);
}

void AudioInputSettingsView::buildCustom(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    auto* header = new QHBoxLayout;
    header->addWidget(sectionHeading(QStringLiteral("Available Devices"), parent));
    header->addStretch();
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), parent);
    refresh->setObjectName(QStringLiteral("refreshDevices"));
    refresh->setFlat(true);
    refresh->setIcon(presetIconImage(QStringLiteral("arrow.clockwise"), 14, palette().color(QPalette::ButtonText)));
    connect(refresh, &QPushButton::clicked, this, [this] { m_manager.loadAvailableDevices(); });
    header->addWidget(refresh);
    layout->addLayout(header);
    const audio::AudioDeviceID current = m_manager.getCurrentDevice();
    for (const audio::AudioDeviceEntry& device : m_manager.availableDevices()) {
        const bool selected = m_manager.selectedDeviceID() == device.id;
        auto* cardButton = new DeviceSelectionCard(device.name, selected, device.id == current, parent);
        cardButton->setProperty("deviceUid", device.uid);
        const audio::AudioDeviceID id = device.id;
        connect(cardButton, &QPushButton::clicked, this, [this, id] { m_manager.selectDevice(id); });
        layout->addWidget(cardButton);
    }
}

void AudioInputSettingsView::buildPrioritized(QVBoxLayout* layout) {
    QWidget* parent = layout->parentWidget();
    const QList<audio::AudioDeviceEntry>& devices = m_manager.availableDevices();
    if (devices.isEmpty()) {
        CardBackground* frame = card(parent);
        frame->setObjectName(QStringLiteral("noDevicesCard"));
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(40, 40, 40, 40);
        auto* title = audioInputLabel(QStringLiteral("No Audio Devices"), frame);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        column->addWidget(title, 0, Qt::AlignHCenter);
        column->addWidget(audioInputLabel(QStringLiteral("Connect an audio input device to get started"), frame, true),
                          0, Qt::AlignHCenter);
        layout->addWidget(frame);
        return;
    }
    const audio::AudioDeviceID current = m_manager.getCurrentDevice();
    const QList<audio::PrioritizedDevice>& listed = m_manager.prioritizedDevices();

    layout->addWidget(sectionHeading(QStringLiteral("Prioritized Devices"), parent));
    layout->addWidget(audioInputLabel(
        QStringLiteral("Devices will be used in order of priority. If a device is unavailable, the next one "
                       "will be tried. If no prioritized device is available, the built-in microphone "
                       "will be used."),
        parent, true));
    if (listed.isEmpty()) {
        layout->addWidget(audioInputLabel(QStringLiteral("No prioritized devices"), parent, true));
    } else {
        QList<audio::PrioritizedDevice> sorted = listed;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.priority < b.priority; });
        for (const audio::PrioritizedDevice& entry : sorted) {
            const auto match =
                std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == entry.id; });
            DevicePriorityCard::Fields f;
            f.name = entry.name;
            f.priority = entry.priority;
            f.isAvailable = match != devices.end();
            f.isActive = f.isAvailable && match->id == current;
            f.isPrioritized = true;
            f.canMoveUp = entry.priority > 0;
            f.canMoveDown = entry.priority < listed.size() - 1;
            auto* c = new DevicePriorityCard(f, parent);
            c->setProperty("deviceUid", entry.id);
            c->setProperty("listed", true);
            connect(c, &DevicePriorityCard::togglePriority, this,
                    [this, id = entry.id] { m_manager.removePrioritizedDevice(id); });
            connect(c, &DevicePriorityCard::moveUp, this, [this, entry] { moveUp(entry); });
            connect(c, &DevicePriorityCard::moveDown, this, [this, entry] { moveDown(entry); });
            layout->addWidget(c);
        }
    }
    auto* divider = new Divider(Qt::Horizontal, parent);
    layout->addWidget(divider);
    layout->addWidget(sectionHeading(QStringLiteral("Available Devices"), parent));
    bool any = false;
    for (const audio::AudioDeviceEntry& device : devices) {
        if (std::any_of(listed.begin(), listed.end(), [&](const auto& p) { return p.id == device.uid; })) continue;
        any = true;
        DevicePriorityCard::Fields f;
        f.name = device.name;
        f.isActive = device.id == current;
        auto* c = new DevicePriorityCard(f, parent);
        c->setProperty("deviceUid", device.uid);
        c->setProperty("listed", false);
        connect(c, &DevicePriorityCard::togglePriority, this,
                [this, uid = device.uid, name = device.name] { m_manager.addPrioritizedDevice(uid, name); });
        layout->addWidget(c);
    }
    if (!any) layout->addWidget(audioInputLabel(QStringLiteral("No additional devices available"), parent, true));
}

void AudioInputSettingsView::moveUp(const audio::PrioritizedDevice& entry) {
    if (entry.priority < 1) return;
    move(entry, -1);
}

void AudioInputSettingsView::moveDown(const audio::PrioritizedDevice& entry) {
    if (entry.priority >= m_manager.prioritizedDevices().size() - 1) return;
    move(entry, +1);
}

void AudioInputSettingsView::move(const audio::PrioritizedDevice& entry, int step) {
    QList<audio::PrioritizedDevice> list = m_manager.prioritizedDevices();
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == entry.id; });
    if (it == list.end()) return;
    const int index = int(it - list.begin());
    const int other = index + step;
    if (other < 0 || other >= list.size()) return;
    list.swapItemsAt(index, other);
    for (int i = 0; i < list.size(); ++i) list[i].priority = i;
    m_manager.updatePriorities(list);
}

QList<InputModeCard*> AudioInputSettingsView::modeCards() const { return m_modeRow->findChildren<InputModeCard*>(); }

QList<DeviceSelectionCard*> AudioInputSettingsView::deviceCards() const {
    return m_modeSection->findChildren<DeviceSelectionCard*>();
}

QList<DevicePriorityCard*> AudioInputSettingsView::priorityCards() const {
    QList<DevicePriorityCard*> cards;
    for (DevicePriorityCard* c : m_modeSection->findChildren<DevicePriorityCard*>())
        if (c->property("listed").toBool()) cards.append(c);
    return cards;
}

QList<DevicePriorityCard*> AudioInputSettingsView::otherDeviceCards() const {
    QList<DevicePriorityCard*> cards;
    for (DevicePriorityCard* c : m_modeSection->findChildren<DevicePriorityCard*>())
        if (!c->property("listed").toBool()) cards.append(c);
    return cards;
}

QStringList AudioInputSettingsView::modeSectionTexts() const {
    QStringList texts;
    for (QLabel* l : m_modeSection->findChildren<QLabel*>()) texts.append(l->text());
    return texts;
}

}  // namespace quillsong
