/*
 * Builds the scrollable Settings page as a column of group boxes whose widgets read and write
 * through the services handed to the constructor. The constructor runs the build methods once, in
 * page order, and each one wires its own widgets. User input goes to a service or to the stored
 * defaults; the change signals that come back make the widgets read the value again, so changes
 * made elsewhere appear here too. The combo boxes and check boxes built here are updated without
 * writing the value back. Several services may be null, in which case their control is left out,
 * disabled or falls back to the stored defaults.
 */
#include "ui/settings/settings_view.h"

#include "shell/announcements_service.h"
#include "shell/menu_bar_manager.h"
#include "shell/updater_view_model.h"
#include "audio/audio_services.h"
#include "audio/media_controller.h"
#include "audio/playback_controller.h"
#include "audio/sound_manager.h"
#include "dictation/dictation_controller.h"
#include "engines/vad_model_manager.h"
#include "input/keyboard_shortcuts.h"
#include "model/settings/settings_keys.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/defaults/user_defaults.h"
#include "shell/log_exporter.h"
#include "ui/settings/expandable_settings_row.h"
#include "ui/settings/settings_subviews.h"
#include "ui/settings/settings_widgets.h"
#include "ui/common/ui_icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace quillsong {
namespace {
using Option = HotkeyManager::HotkeyOption;

// Name under which the shortcut store keeps the cancel shortcut. The recorder, the reset and the
// presence checks must use the same name, or the switch would no longer match what was recorded.
const QString kCancelRecorder = QStringLiteral("cancelRecorder");

// A stored Boolean, else the fallback when the key holds none.
bool boolSetting(const UserDefaults& d, const QString& key, bool fallback) {
    // The type is checked strictly: a stored number 1 or text "true" is no Boolean here and gives
    // the fallback.
    const QVariant v = d.object(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}
// More lenient than boolSetting: whatever QVariant can convert counts, so a stored text "0.5"
// gives 0.5. A missing value or text such as "abc" gives the fallback.
double doubleSetting(const UserDefaults& d, const QString& key, double fallback) {
    const QVariant v = d.object(key);
    bool ok = false;
    const double value = v.toDouble(&ok);
    return v.isValid() && ok ? value : fallback;
}

// Creates the titled box and hands its layout back through the last argument, which callers pass
// uninitialised. The box owns the layout. The object name is built from the header, so rewording a
// header also changes the name the box is found by.
QGroupBox* section(const QString& header, QWidget* parent, QVBoxLayout** layout) {
    auto* box = new QGroupBox(header, parent);
    box->setObjectName(QStringLiteral("section_") + header);
    *layout = new QVBoxLayout(box);
    return box;
}

// A picker of fixed delays; a stored value that is none of them selects nothing.
class DelayPicker : public QComboBox {
public:
    // The label is what the user sees and the seconds travel as item data. The getter is called
    // already here, so whatever it reads from must exist before the picker is built.
    DelayPicker(const QList<std::pair<QString, double>>& choices, std::function<double()> get) : m_get(std::move(get)) {
        setObjectName(QStringLiteral("delayPicker"));
        for (const auto& [label, value] : choices) addItem(label, value);
        refresh();
    }
    // Selects the entry that matches the current setting. Adding 1.0 to both sides keeps the
    // relative comparison usable around 0, where qFuzzyCompare accepts almost no difference. A
    // setting of 0.25 compares 1.25 with 1.25 and matches; 0.3 compares 1.3 with 1.25, and with no
    // other match the index stays -1.
    void refresh() {
        const double current = m_get();
        int index = -1;
        for (int i = 0; i < count(); ++i)
            if (qFuzzyCompare(itemData(i).toDouble() + 1.0, current + 1.0)) index = i;
        // Setting the index from code does not emit activated(), the signal makeDelayPicker
        // listens to, so a refresh cannot store anything. An index of -1 leaves the box blank.
        setCurrentIndex(index);
    }

private:
    // Called again on each refresh, so the objects it captures must live as long as the picker.
    std::function<double()> m_get;
};

// Plain text format shows markup characters as they are, and the palette role keeps the muted
// colour in step with the theme.
QLabel* footer(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
}  // namespace

// The order here is the order in the pickers. It can be changed freely, because each entry is
// looked up by its option value and not by its position. An option left out of the list would show
// as a blank picker while it is the selected one.
QList<Option> SettingsView::hotkeyChoices() {
    return {Option::none, Option::rightOption,  Option::leftOption, Option::leftControl, Option::rightControl,
            Option::fn,   Option::rightCommand, Option::rightShift, Option::custom};
}

// Values are in seconds. The list is built on the first call and lives until the program ends, so
// handing out a reference is fine.
const QList<std::pair<QString, double>>& SettingsView::resumeDelayChoices() {
    static const QList<std::pair<QString, double>> choices = {{QStringLiteral("0s"), 0}, {QStringLiteral("1s"), 1},
                                                              {QStringLiteral("2s"), 2}, {QStringLiteral("3s"), 3},
                                                              {QStringLiteral("4s"), 4}, {QStringLiteral("5s"), 5}};
    return choices;
}

// Also in seconds, so "250ms" stands for 0.25. Keep an entry for 2.0, the fallback used in
// buildClipboard, or the picker would be blank until the user chooses a delay.
const QList<std::pair<QString, double>>& SettingsView::restoreDelayChoices() {
    static const QList<std::pair<QString, double>> choices = {
        {QStringLiteral("250ms"), 0.25}, {QStringLiteral("500ms"), 0.5}, {QStringLiteral("1s"), 1},
        {QStringLiteral("2s"), 2},       {QStringLiteral("3s"), 3},      {QStringLiteral("4s"), 4},
        {QStringLiteral("5s"), 5}};
    return choices;
}

// The assertion covers three services and acts in debug builds only. The audio service is needed
// as well, since the feedback and experimental sections dereference it. The services are used by
// the widgets for as long as the page lives, so they have to outlive it.
SettingsView::SettingsView(SettingsServices services, QWidget* parent) : QScrollArea(parent), m_s(std::move(services)) {
    Q_ASSERT(m_s.defaults && m_s.hotkeys && m_s.shortcuts);
    QVBoxLayout* form = preparePage(this, QStringLiteral("settingsView"), QMargins(24, 24, 24, 24), 16);
    // A braced list is evaluated from left to right, so the sections are built in the order they
    // appear. This matters to members that several builders share, such as the list of resume
    // pickers.
    for (QWidget* part :
         {buildShortcuts(), buildAdditionalShortcuts(), buildRecordingFeedback(), buildClipboard(), buildInterface(),
          buildTranscription(), buildEnhancementShortcuts(), buildExperimental(), buildGeneral()})
        form->addWidget(part);
    form->addWidget(buildPrivacy());
    form->addWidget(buildDiagnostics());
    // Takes up the spare height, so the sections stay at the top of a tall window.
    form->addStretch();
}

SettingsView::~SettingsView() = default;

// Finds a row by the exact text of its switch and returns null when none matches. Only rows
// appended to m_rows are found, so a new expandable row has to be added there.
ExpandableSettingsRow* SettingsView::row(const QString& label) const {
    for (ExpandableSettingsRow* r : m_rows)
        if (r->toggle()->text() == label) return r;
    return nullptr;
}

void SettingsView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // The switch follows whether a cancel shortcut is stored, each time the page shows.
    m_isCustomCancelEnabled = m_s.shortcuts->hasShortcut(kCancelRecorder);
    // The field has to be updated before this call, because the row's getter returns the field and
    // not the stored shortcut.
    if (m_cancelRow) m_cancelRow->sync();
}

// --- Shortcuts ---------------------------------------------------------------

QComboBox* SettingsView::makeHotkeyPicker(int slot) {
    // Builds the picker for slot 1 or 2; any number other than 1 writes to the second hotkey. The
    // current selection is not set here but in updateHotkeyRows.
    auto* picker = new QComboBox(this);
    picker->setObjectName(QStringLiteral("hotkeyPicker%1").arg(slot));
    picker->setAccessibleName(QStringLiteral("Hotkey %1").arg(slot));
    picker->setFixedWidth(170);
    // A QComboBox uses a QStandardItemModel unless given another model, so the cast succeeds. The
    // model is needed because the box itself has no call to disable a single entry.
    auto* model = qobject_cast<QStandardItemModel*>(picker->model());
    for (Option option : hotkeyChoices()) {
        // The option is stored as an int, and updateHotkeyRows searches for the same int with
        // findData. Both sides must keep the same type of data.
        picker->addItem(HotkeyManager::displayName(option), int(option));
        // Offered, but X11 cannot see the key: it cannot be chosen.
        if (!HotkeyManager::isAvailable(option)) model->item(picker->count() - 1)->setEnabled(false);
    }
    // activated() comes from a choice by the user and not from setCurrentIndex, so
    // updateHotkeyRows can move the selection without setting the hotkey again.
    connect(picker, &QComboBox::activated, this, [this, picker, slot](int index) {
        const auto option = Option(picker->itemData(index).toInt());
        if (slot == 1) m_s.hotkeys->setSelectedHotkey1(option);
        else m_s.hotkeys->setSelectedHotkey2(option);
    });
    return picker;
}

QWidget* SettingsView::buildShortcuts() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Shortcuts"), this, &layout);

    // Fills the picker and recorder members through its reference parameters. Both rows must be
    // made before updateHotkeyRows runs, as it uses the members of both without a check.
    auto makeRow = [&](int slot, QComboBox*& picker, ShortcutRecorder*& recorder) {
        auto* value = new QWidget(box);
        auto* h = new QHBoxLayout(value);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        picker = makeHotkeyPicker(slot);
        recorder = new ShortcutRecorder(
            *m_s.shortcuts, slot == 1 ? HotkeyManager::kToggleShortcut1 : HotkeyManager::kToggleShortcut2, value);
        h->addWidget(picker);
        h->addWidget(recorder);
        // The manager re-reads its shortcuts when its slot is set again.
        connect(recorder, &ShortcutRecorder::shortcutChanged, this, [this, slot] {
            if (slot == 1) m_s.hotkeys->setSelectedHotkey1(m_s.hotkeys->selectedHotkey1());
            else m_s.hotkeys->setSelectedHotkey2(m_s.hotkeys->selectedHotkey2());
        });
        if (slot == 2) {
            auto* remove = new QPushButton(value);
            setSymbol(remove, UiSymbol::remove);
            remove->setObjectName(QStringLiteral("removeHotkey2"));
            remove->setFlat(true);
            remove->setAccessibleName(QStringLiteral("Remove second hotkey"));
            // The handler changes just the setting. The row disappears when the manager reports
            // the change and updateHotkeyRows sees the option none.
            connect(remove, &QPushButton::clicked, this, [this] { m_s.hotkeys->setSelectedHotkey2(Option::none); });
            h->addWidget(remove);
        }
        return labelledRow(QStringLiteral("Hotkey %1").arg(slot), value, box);
    };
    layout->addWidget(makeRow(1, m_picker1, m_custom1));
    m_hotkey2Row = makeRow(2, m_picker2, m_custom2);
    m_hotkey2Row->setObjectName(QStringLiteral("hotkey2Row"));
    layout->addWidget(m_hotkey2Row);
    m_addSecond = new QPushButton(QStringLiteral("Add Second Hotkey"), box);
    m_addSecond->setObjectName(QStringLiteral("addSecondHotkey"));
    // The second slot needs a real option to begin with: with none, updateHotkeyRows would keep
    // the row hidden and the user could not pick anything.
    connect(m_addSecond, &QPushButton::clicked, this, [this] { m_s.hotkeys->setSelectedHotkey2(Option::rightOption); });
    layout->addWidget(m_addSecond, 0, Qt::AlignLeft);
    layout->addWidget(footer(QStringLiteral("Quick tap for hands-free recording, hold for push-to-talk."), box));

    connect(m_s.hotkeys, &HotkeyManager::selectedHotkey1Changed, this, &SettingsView::updateHotkeyRows);
    connect(m_s.hotkeys, &HotkeyManager::selectedHotkey2Changed, this, &SettingsView::updateHotkeyRows);
    // The signals above report later changes, so the first state has to be applied by hand.
    updateHotkeyRows();
    return box;
}

// Brings both rows in line with the manager. With right option and none, the second row is hidden
// and the add button shows. With none and none, both are hidden, so a second hotkey is offered
// only once a first one is set. With none and fn, the second row stays visible so that it can
// still be removed.
void SettingsView::updateHotkeyRows() {
    const Option one = m_s.hotkeys->selectedHotkey1();
    const Option two = m_s.hotkeys->selectedHotkey2();
    m_picker1->setCurrentIndex(m_picker1->findData(int(one)));
    m_picker2->setCurrentIndex(m_picker2->findData(int(two)));
    // The shortcut recorder makes sense just for the custom option, so it is hidden for the fixed
    // keys.
    m_custom1->setVisible(one == Option::custom);
    m_custom2->setVisible(two == Option::custom);
    m_custom1->refresh();
    m_custom2->refresh();
    m_hotkey2Row->setVisible(two != Option::none);
    m_addSecond->setVisible(one != Option::none && two == Option::none);
}

QWidget* SettingsView::buildAdditionalShortcuts() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Additional Shortcuts"), this, &layout);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Paste Last Note (Original)"), HotkeyManager::kPasteLastTranscription},
        {QStringLiteral("Paste Last Note (Enhanced)"), HotkeyManager::kPasteLastEnhancement},
        {QStringLiteral("Retry Last Note"), HotkeyManager::kRetryLastTranscription},
    };
    for (const auto& [label, name] : rows)
        layout->addWidget(labelledRow(label, new ShortcutRecorder(*m_s.shortcuts, name), box));

    m_isCustomCancelEnabled = m_s.shortcuts->hasShortcut(kCancelRecorder);
    // The switch has a state of its own because "on, but nothing recorded yet" is a valid moment:
    // the user switches it on first and records afterwards. If nothing is recorded, showEvent
    // finds no shortcut the next time the page shows and the switch goes back to off.
    m_cancelRow = new ExpandableSettingsRow(
        QStringLiteral("Custom Cancel Shortcut"), [this] { return m_isCustomCancelEnabled; },
        [this](bool on) {
            m_isCustomCancelEnabled = on;
            // Switching off deletes the recorded shortcut. Switching on stores nothing, and a
            // shortcut appears only when the recorder saves one.
            if (!on) m_s.shortcuts->reset(kCancelRecorder);
        },
        std::nullopt, std::nullopt, box);
    auto* cancelRecorder = new ShortcutRecorder(*m_s.shortcuts, kCancelRecorder);
    m_cancelRow->contentLayout()->addWidget(
        labelledRow(QStringLiteral("Shortcut"), cancelRecorder, m_cancelRow->panel()));
    // The switch can delete the shortcut without the recorder taking part, so the recorder reads
    // it again when the row opens or closes.
    connect(m_cancelRow, &ExpandableSettingsRow::expandedChanged, cancelRecorder, &ShortcutRecorder::refresh);
    m_rows.append(m_cancelRow);
    layout->addWidget(m_cancelRow);

    HotkeyManager* hotkeys = m_s.hotkeys;
    auto* middle = new ExpandableSettingsRow(
        QStringLiteral("Middle-Click Recording"), [hotkeys] { return hotkeys->isMiddleClickToggleEnabled(); },
        [hotkeys](bool on) { hotkeys->setMiddleClickToggleEnabled(on); }, std::nullopt, std::nullopt, box);
    auto* delay = new QWidget;
    auto* h = new QHBoxLayout(delay);
    h->setContentsMargins(0, 0, 0, 0);
    m_delayField = new QLineEdit(delay);
    m_delayField->setObjectName(QStringLiteral("activationDelay"));
    m_delayField->setAccessibleName(QStringLiteral("Activation Delay"));
    m_delayField->setFixedWidth(60);
    m_delayField->setText(QString::number(hotkeys->middleClickActivationDelay()));
    auto* ms = new QLabel(QStringLiteral("ms"), delay);
    ms->setForegroundRole(QPalette::PlaceholderText);
    h->addWidget(m_delayField);
    h->addWidget(ms);
    // Runs on Return or when the field loses focus, not on each key, so half-typed numbers are not
    // stored. "0" is accepted, while "-5", "1.5", an empty field or a number too large for an int
    // puts the stored delay back.
    connect(m_delayField, &QLineEdit::editingFinished, this, [this, hotkeys] {
        bool ok = false;
        const int value = m_delayField->text().toInt(&ok);
        // Text that is no whole number of 0 or more is refused: the stored delay stays.
        if (ok && value >= 0) hotkeys->setMiddleClickActivationDelay(value);
        else m_delayField->setText(QString::number(hotkeys->middleClickActivationDelay()));
    });
    middle->contentLayout()->addWidget(labelledRow(QStringLiteral("Activation Delay"), delay, middle->panel()));
    // The focus check protects text the user is still typing: a change arriving from elsewhere
    // updates the switch but leaves the field alone until it loses focus.
    connect(hotkeys, &HotkeyManager::middleClickSettingsChanged, middle, [this, middle, hotkeys] {
        middle->sync();
        if (!m_delayField->hasFocus()) m_delayField->setText(QString::number(hotkeys->middleClickActivationDelay()));
    });
    m_rows.append(middle);
    layout->addWidget(middle);
    return box;
}

// --- Feedback, clipboard, interface, transcription, experimental ---------------

QComboBox* SettingsView::makeDelayPicker(const QList<std::pair<QString, double>>& choices, std::function<double()> get,
                                         std::function<void(double)> set) {
    // Always creates a DelayPicker although the return type is QComboBox. Callers rely on that
    // when they cast the result back to reach refresh(). The picker has no parent yet; the caller
    // places it in a row.
    auto* picker = new DelayPicker(choices, std::move(get));
    connect(picker, &QComboBox::activated, picker, [picker, set = std::move(set)](int index) {
        set(picker->itemData(index).toDouble());
        // Reads the setting back after storing it, so the box shows the value that is really in
        // force and not merely the entry that was clicked.
        picker->refresh();
    });
    return picker;
}

QCheckBox* SettingsView::makeDefaultsToggle(const QString& label, const QString& key, bool fallback) {
    auto* toggle = new QCheckBox(label);
    // The state is set before the signal is connected. In the other order, a fallback of true
    // would be written to the defaults just by opening the page.
    toggle->setChecked(boolSetting(*m_s.defaults, key, fallback));
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) { m_s.defaults->set(key, on); });
    connect(m_s.defaults, &UserDefaults::valueChanged, toggle, [this, toggle, key, fallback](const QString& changed) {
        if (changed != key) return;
        // Without the blocker the new state would be written back through toggled(). It also keeps
        // the extra handlers that buildGeneral attaches to its toggles from running, so these
        // react to the user's click and not to a change in the defaults.
        const QSignalBlocker block(toggle);
        toggle->setChecked(boolSetting(*m_s.defaults, key, fallback));
    });
    return toggle;
}

QWidget* SettingsView::buildRecordingFeedback() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Recording Feedback"), this, &layout);
    // The lambdas below hold this reference, not a copy, so the audio service has to stay alive
    // while the page exists.
    auto& sounds = m_s.audio->sounds();
    auto* sound = new ExpandableSettingsRow(
        QStringLiteral("Sound Feedback"), [&sounds] { return sounds.isSoundFeedbackEnabled(); },
        [&sounds](bool on) { sounds.setSoundFeedbackEnabled(on); }, std::nullopt, std::nullopt, box);
    connect(&sounds, &audio::SoundManager::soundFeedbackEnabledChanged, sound, &ExpandableSettingsRow::sync);
    // An unset chooser must not be passed on, because an empty function would take the place of
    // the view's default argument, the normal file dialog helper.
    sound->contentLayout()->addWidget(m_s.chooseSoundFile ? new CustomSoundSettingsView(*m_s.audio, m_s.chooseSoundFile)
                                                          : new CustomSoundSettingsView(*m_s.audio));
    m_rows.append(sound);
    layout->addWidget(sound);

    auto& media = m_s.audio->media();
    auto* mute = new ExpandableSettingsRow(
        QStringLiteral("Mute Audio While Recording"), [&media] { return media.isSystemMuteEnabled(); },
        [&media](bool on) { media.setSystemMuteEnabled(on); }, std::nullopt, std::nullopt, box);
    // Edits the same delay as the picker in buildExperimental, which is why both are collected in
    // m_resumePickers.
    QComboBox* resume = makeDelayPicker(
        resumeDelayChoices(), [&media] { return media.audioResumptionDelay(); },
        [&media](double seconds) { media.setAudioResumptionDelay(seconds); });
    resume->setAccessibleName(QStringLiteral("Resume Delay"));
    m_resumePickers.append(resume);
    mute->contentLayout()->addWidget(labelledRow(QStringLiteral("Resume Delay"), resume, mute->panel()));
    // The list is read when the signal arrives, not when it is connected, so the picker that
    // buildExperimental appends later is refreshed here too. The cast holds as long as the list
    // contains nothing but results of makeDelayPicker.
    connect(&media, &audio::MediaController::settingsChanged, mute, [this, mute] {
        mute->sync();
        for (QComboBox* p : m_resumePickers) static_cast<DelayPicker*>(p)->refresh();
    });
    m_rows.append(mute);
    layout->addWidget(mute);
    return box;
}

QWidget* SettingsView::buildClipboard() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Clipboard"), this, &layout);
    UserDefaults* d = m_s.defaults;
    auto* copy = new ExpandableSettingsRow(
        QStringLiteral("Copy to Clipboard"), [d] { return boolSetting(*d, settings::copyToClipboard, false); },
        [d](bool on) { d->set(settings::copyToClipboard, on); },
        QStringLiteral("Copy transcribed text to clipboard in addition to pasting it at the cursor. The original "
                       "clipboard content is restored after a delay."),
        std::nullopt, box);
    // The cast gives access to refresh() and is valid because makeDelayPicker creates this type.
    // With no delay stored, the fallback 2.0 selects "2s", the entry at index 3.
    auto* restore = static_cast<DelayPicker*>(makeDelayPicker(
        restoreDelayChoices(), [d] { return doubleSetting(*d, settings::clipboardRestoreDelay, 2.0); },
        [d](double seconds) { d->set(settings::clipboardRestoreDelay, seconds); }));
    restore->setAccessibleName(QStringLiteral("Restore Delay"));
    restore->setObjectName(QStringLiteral("restoreDelay"));
    copy->contentLayout()->addWidget(labelledRow(QStringLiteral("Restore Delay"), restore, copy->panel()));
    // The signal fires for other keys as well, so each widget reacts just to its own key.
    connect(d, &UserDefaults::valueChanged, copy, [copy, restore](const QString& key) {
        if (key == settings::copyToClipboard) copy->sync();
        if (key == settings::clipboardRestoreDelay) restore->refresh();
    });
    m_rows.append(copy);
    layout->addWidget(copy);
    return box;
}

QWidget* SettingsView::buildInterface() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Interface"), this, &layout);
    auto* value = new QWidget(box);
    value->setObjectName(QStringLiteral("recorderStyle"));
    auto* h = new QHBoxLayout(value);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* group = new QButtonGroup(value);
    const std::pair<QString, QString> styles[] = {{QStringLiteral("Notch"), QStringLiteral("notch")},
                                                  {QStringLiteral("Mini"), QStringLiteral("mini")}};
    // The controller is the authority when there is one; otherwise the stored style counts, with
    // "mini" when none is stored. An unknown style leaves both buttons unchecked at first.
    auto current = [this] {
        if (m_s.dictationController) return m_s.dictationController->recorderType();
        return m_s.defaults->stringValue(settings::recorderType).value_or(QStringLiteral("mini"));
    };
    for (const auto& [label, type] : styles) {
        auto* button = new QPushButton(label, value);
        button->setObjectName(QStringLiteral("recorderStyle_") + type);
        button->setCheckable(true);
        button->setChecked(current() == type);
        group->addButton(button);
        h->addWidget(button);
        // Uses clicked() and not toggled(), so checking a button from code does not set the style
        // again.
        connect(button, &QPushButton::clicked, this, [this, type] {
            if (m_s.dictationController) m_s.dictationController->setRecorderType(type);
            else m_s.defaults->set(settings::recorderType, type);
        });
    }
    group->setExclusive(true);
    if (m_s.dictationController)
        connect(m_s.dictationController, &DictationController::recorderTypeChanged, value, [group, current] {
            // The style is the end of the object name: "recorderStyle_notch" ends with "notch". An
            // exclusive group ignores unchecking its checked button, so the mark moves when the
            // matching button is checked. Renaming the buttons would break this lookup.
            for (QAbstractButton* b : group->buttons()) b->setChecked(b->objectName().endsWith(current()));
        });
    layout->addWidget(labelledRow(QStringLiteral("Recorder Style"), value, box));
    return box;
}

QWidget* SettingsView::buildTranscription() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Transcription"), this, &layout);
    // Adds one switch with an info tip to the section. The fallback is true for all three uses
    // below, so these features count as on until the user switches them off.
    auto toggleWithTip = [&](const QString& label, const QString& key, const QString& tip) {
        auto* row = new QWidget(box);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(makeDefaultsToggle(label, key, true));
        h->addWidget(new InfoTip(tip, {}, row));
        h->addStretch();
        layout->addWidget(row);
    };
    toggleWithTip(QStringLiteral("Voice Activity Detection (VAD)"), settings::isVADEnabled,
                  QStringLiteral("Detect speech segments and filter out silence to improve accuracy of local models."));
    if (m_s.vad) layout->addWidget(buildVadModelStatus(box, *m_s.vad));
    toggleWithTip(QStringLiteral("Prewarm model (Experimental)"), settings::prewarmModelOnWake,
                  QStringLiteral("Turn this on if notes with local models are taking longer than expected. Runs silent "
                                 "background transcription on app launch and wake to trigger optimization."));
    toggleWithTip(QStringLiteral("Remove filler words"), settings::removeFillerWords,
                  QStringLiteral("Automatically remove filler words like 'uh', 'um', 'hmm' from notes."));
    return box;
}

// Whether voice-activity detection can work: the model it needs is present, is being
// downloaded, or is missing (then silence is not filtered, and the user can fetch it).
QWidget* SettingsView::buildVadModelStatus(QWidget* parent, VADModelManager& vad) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("vadModelStatus"));
    auto* h = new QHBoxLayout(row);
    // The left margin indents the status below the voice detection switch it belongs to.
    h->setContentsMargins(24, 0, 0, 0);
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("vadModelStatusText"));
    // The text can include an error message from the manager, and plain text keeps any markup in
    // it from being interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    h->addWidget(text, 1);
    auto* download = new QPushButton(QStringLiteral("Download VAD Model"), row);
    download->setObjectName(QStringLiteral("vadDownloadButton"));
    h->addWidget(download);
    // Captures the widgets by value because a copy of this lambda lives on in the connection after
    // the method returns. The manager is held by reference and must outlive the row.
    auto show = [&vad, row, text, download] {
        switch (vad.state()) {
        // Returns before the row->show() at the end, so there is no status line while the model is
        // present. The other states reach that call and bring the row back.
        case VADModelManager::State::available: row->hide(); return;
        case VADModelManager::State::downloading:
            text->setText(QStringLiteral("Downloading the VAD model… Until it is there, silence is not filtered."));
            // Hidden during a download so that a second one cannot be started from here; the
            // missing and failed states show the button again.
            download->hide();
            break;
        case VADModelManager::State::missing:
            text->setText(QStringLiteral("The VAD model is missing: silence is not filtered."));
            download->show();
            break;
        case VADModelManager::State::failed:
            text->setText(QStringLiteral("The VAD model could not be downloaded (%1): silence is not filtered.")
                              .arg(vad.lastError()));
            download->setText(QStringLiteral("Try Again"));
            download->show();
            break;
        }
        row->show();
    };
    // The first download and a repeated attempt take the same path. The button does not change the
    // text itself; that happens through stateChanged.
    connect(download, &QPushButton::clicked, row, [&vad] { vad.retryDownload(); });
    connect(&vad, &VADModelManager::stateChanged, row, show);
    // Applies the present state at once, since stateChanged reports just later changes.
    show();
    return row;
}

QWidget* SettingsView::buildExperimental() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Experimental"), this, &layout);
    auto& playback = m_s.audio->playback();
    auto& media = m_s.audio->media();
    auto* pause = new ExpandableSettingsRow(
        QStringLiteral("Pause Media While Recording"), [&playback] { return playback.isPauseMediaEnabled(); },
        [&playback](bool on) { playback.setPauseMediaEnabled(on); },
        QStringLiteral("Pauses playing media when recording starts and resumes when done."), std::nullopt, box);
    QComboBox* resume = makeDelayPicker(
        resumeDelayChoices(), [&media] { return media.audioResumptionDelay(); },
        [&media](double seconds) { media.setAudioResumptionDelay(seconds); });
    resume->setAccessibleName(QStringLiteral("Resume Delay"));
    m_resumePickers.append(resume);
    pause->contentLayout()->addWidget(labelledRow(QStringLiteral("Resume Delay"), resume, pause->panel()));
    // This signal updates the switch alone. The delay belongs to the media controller, so the
    // picker is kept current by the handler in buildRecordingFeedback, through m_resumePickers.
    connect(&playback, &audio::PlaybackController::settingsChanged, pause, &ExpandableSettingsRow::sync);
    m_rows.append(pause);
    layout->addWidget(pause);
    return box;
}

QWidget* SettingsView::buildEnhancementShortcuts() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("AI Processing Shortcuts"), this, &layout);
    layout->addWidget(new EnhancementShortcutsView(*m_s.defaults, box));
    return box;
}

QWidget* SettingsView::buildPrivacy() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Privacy"), this, &layout);
    layout->addWidget(new AudioCleanupSettingsView(*m_s.defaults, m_s.retention, box));
    layout->addWidget(footer(QStringLiteral("Control how Quillsong handles your notes and audio recordings."), box));
    return box;
}

QWidget* SettingsView::buildDiagnostics() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("Diagnostics"), this, &layout);
    // Without an exporter from outside the page makes its own. The member keeps it alive, because
    // the diagnostics view stores a reference and no ownership.
    if (!m_s.logExporter) {
        m_ownLogExporter = std::make_shared<LogExporter>(LogExporter::Environment::standard());
        m_s.logExporter = m_ownLogExporter.get();
    }
    // The reveal function is the default one and is spelled out just because the parent comes
    // after it in the parameter list.
    layout->addWidget(new DiagnosticsSettingsView(*m_s.logExporter, showInFileManager, box));
    return box;
}

// --- General -----------------------------------------------------------------

QWidget* SettingsView::buildGeneral() {
    QVBoxLayout* layout;
    QGroupBox* box = section(QStringLiteral("General"), this, &layout);
    // Without a menu bar manager there is nothing to switch, so the check box is left out instead
    // of being disabled.
    if (m_s.menuBar) {
        auto* dock = new QCheckBox(QStringLiteral("Hide Main Window, Keep Tray Icon"), box);
        dock->setToolTip(QStringLiteral("Quillsong starts without its window and stays in the system tray."));
        dock->setObjectName(QStringLiteral("hideDockIcon"));
        dock->setChecked(m_s.menuBar->isMenuBarOnly());
        connect(dock, &QCheckBox::toggled, this, [this](bool on) { m_s.menuBar->setMenuBarOnly(on); });
        // A refused switch shows the manager's state again.
        auto show = [this, dock] {
            // Without the blocker, setting the box back after a refusal would count as a new
            // request and reach setMenuBarOnly again.
            const QSignalBlocker block(dock);
            dock->setChecked(m_s.menuBar->isMenuBarOnly());
        };
        connect(m_s.menuBar, &MenuBarManager::isMenuBarOnlyChanged, dock, show);
        connect(m_s.menuBar, &MenuBarManager::menuBarOnlyRefused, dock, show);
        layout->addWidget(dock);
    }

    auto* login = new QCheckBox(QStringLiteral("Launch at Login"), box);
    login->setObjectName(QStringLiteral("launchAtLogin"));
    login->setChecked(LaunchAtLogin::isEnabled());
    connect(login, &QCheckBox::toggled, this, [login](bool on) {
        // Registers the path of the running executable, then reads the state back. If the change
        // did not take effect, the box returns to the real state, and the blocker keeps this from
        // starting a second attempt.
        LaunchAtLogin::setEnabled(on, QCoreApplication::applicationFilePath());
        const QSignalBlocker block(login);
        login->setChecked(LaunchAtLogin::isEnabled());
    });
    layout->addWidget(login);

    QCheckBox* updates = makeDefaultsToggle(QStringLiteral("Auto-check Updates"), settings::autoUpdateCheck, true);
    updates->setParent(box);
    // Handlers run in the order they were connected, so the value is already in the defaults,
    // written by makeDefaultsToggle, when the updater is told.
    connect(updates, &QCheckBox::toggled, this, [this](bool on) {
        if (m_s.updater) m_s.updater->setAutomaticallyChecksForUpdates(on);
    });
    layout->addWidget(updates);

    QCheckBox* announcements =
        makeDefaultsToggle(QStringLiteral("Show Announcements"), settings::enableAnnouncements, true);
    announcements->setParent(box);
    // Applies the choice to the running service at once; the stored value alone would not start or
    // stop the fetching from here. Without the service, the choice is just stored.
    connect(announcements, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_s.announcements) return;
        if (on) m_s.announcements->startFetching();
        else m_s.announcements->stopFetching();
    });
    layout->addWidget(announcements);

    // No cross-device sync exists on Linux: its switch is not offered ("isICloudSyncEnabled"
    // stays as stored) and the history stays on this machine.

    auto* buttons = new QHBoxLayout;
    auto* check = new QPushButton(QStringLiteral("Check for Updates"), box);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    // The button follows the updater, which can disable it for a time. Without an updater it stays
    // visible but disabled.
    if (m_s.updater) {
        check->setEnabled(m_s.updater->canCheckForUpdates());
        connect(m_s.updater, &UpdaterViewModel::canCheckForUpdatesChanged, check, &QPushButton::setEnabled);
        connect(check, &QPushButton::clicked, m_s.updater, &UpdaterViewModel::checkForUpdates);
    } else {
        check->setEnabled(false);
    }
    auto* reset = new QPushButton(QStringLiteral("Reset Onboarding"), box);
    reset->setObjectName(QStringLiteral("resetOnboarding"));
    connect(reset, &QPushButton::clicked, this, &SettingsView::showResetOnboardingAlert);
    buttons->addWidget(check);
    buttons->addWidget(reset);
    buttons->addStretch();
    layout->addLayout(buttons);
    return box;
}

// Asks for confirmation first; nothing is stored until Reset is pressed.
void SettingsView::showResetOnboardingAlert() {
    QMessageBox* alert = makeAlert(this, m_alert, QStringLiteral("Reset Onboarding"),
                                   QStringLiteral("The introduction screens will be shown again right away."));
    alert->setObjectName(QStringLiteral("resetOnboardingAlert"));
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* reset = alert->addButton(QStringLiteral("Reset"), QMessageBox::DestructiveRole);
    // Compares the button itself and not its role or text, so Cancel and closing the alert change
    // nothing.
    connect(alert, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton* pressed) {
        if (pressed != reset) return;
        UserDefaults* d = m_s.defaults;
        // The write waits for the next turn of the event loop, so the alert finishes handling the
        // click before anything reacts to the changed setting. The timer is bound to the defaults
        // and captures nothing of the page, so it still works if the page is destroyed in between.
        QTimer::singleShot(0, d, [d] { d->set(settings::hasCompletedOnboarding, false); });
    });
    // open() returns at once and does not wait for an answer, so the result arrives through the
    // connection above.
    alert->open();
}

}  // namespace quillsong
