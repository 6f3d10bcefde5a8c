/*
 * Builds the form for one preset and writes it back on request. The constructor takes over the
 * icon and shortcut slot, buildBody() creates the fields that suit the kind of preset, and each
 * kind leaves some field pointers null, which later methods have to respect. Edits stay in the
 * widgets, m_icon and m_slot until save() or saveAssistantShortcut() stores them. Both then emit
 * dismissed(), on which the owner is expected to remove the editor.
 */
#include "ui/ai/prompt_editor_view.h"
#include "ui/common/divider.h"
#include "ui/common/popover_placement.h"
#include "ui/common/ui_icons.h"

#include "enhancement/ai_enhancement_service.h"
#include "enhancement/enhancement_shortcut_settings.h"
#include "model/presets/built_in_presets.h"
#include "model/store/data_store.h"
#include "ui/ai/assistant_trigger_words_editor.h"
#include "ui/ai/icon_picker_popover.h"
#include "ui/common/info_tip.h"
#include "ui/common/preset_icon_view.h"
#include "ui/settings/settings_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {

QLabel* label(const QString& text, QWidget* parent, bool secondary = true) {
    auto* l = new QLabel(text, parent);
    // Preset names pass through here; without a fixed format QLabel would guess, and a name that
    // looks like HTML would be rendered as such.
    l->setTextFormat(Qt::PlainText);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Stands in for an input field where a built-in preset may not be changed. The frame and the Base
// background make it look like one, and `name` becomes the object name.
QLabel* readOnlyText(const QString& text, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMargin(8);
    l->setAutoFillBackground(true);
    l->setBackgroundRole(QPalette::Base);
    return l;
}

}  // namespace

// One shared list, in the order the picker shows it. It is no closed set: buildBody() and
// resetToDefault() append a category that is missing here to their own picker.
const QStringList& PromptEditorView::categoryOptions() {
    static const QStringList options{"Rewrite",      "Format",        "Style",     "Communication",
                                     "Summarize",    "Learn & Study", "Dive Deep", "Writing",
                                     "Social Media", "Translate",     "Other"};
    return options;
}

// The order matters: m_icon and m_slot are set before buildBody() reads them, and m_primary is
// created after it, so updatePrimary() runs once more at the end to set the button's first state.
PromptEditorView::PromptEditorView(std::optional<RewritePreset> preset, AIEnhancementService& enhancement,
                                   DataStore& store, UserDefaults& defaults, EnhancementShortcutSettings& shortcuts,
                                   QWidget* parent)
    : QWidget(parent),
      m_preset(std::move(preset)),
      m_enhancement(enhancement),
      m_store(store),
      m_defaults(defaults),
      m_shortcuts(shortcuts) {
    setObjectName(QStringLiteral("promptEditorView"));
    setMinimumSize(400, 500);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_icon = m_preset ? m_preset->icon : QStringLiteral("✨");
    if (m_preset) {
        // Slots are looked up under the id in upper case without braces. storeSlot() writes the
        // same form, and the two must stay alike or a stored slot is not found again.
        const QString id = m_preset->id.toString(QUuid::WithoutBraces).toUpper();
        m_slot = EnhancementShortcutSettings::slotForPreset(id, m_defaults).value_or(-1);
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(20, 16, 20, 16);
    h->setSpacing(12);
    auto* title = new QLabel(this->title(), header);
    title->setObjectName(QStringLiteral("editorTitle"));
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.15);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    h->addWidget(title);
    h->addStretch();
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("closeEditorButton"));
    setSymbol(close, UiSymbol::close, QStringLiteral("Close"));
    close->setAutoRaise(true);
    h->addWidget(close);
    column->addWidget(header);
    auto* topLine = new Divider(Qt::Horizontal, this);
    column->addWidget(topLine);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(buildBody());
    column->addWidget(scroll, 1);

    auto* bottomLine = new Divider(Qt::Horizontal, this);
    column->addWidget(bottomLine);
    auto* footer = new QWidget(this);
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(20, 16, 20, 16);
    if (!isAssistantPreset()) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), footer);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        cancel->setFlat(true);
        cancel->setToolTip(QStringLiteral("Cancel (Esc)"));
        connect(cancel, &QPushButton::clicked, this, &PromptEditorView::dismissed);
        f->addWidget(cancel);
    }
    f->addStretch();
    m_primary = new QPushButton(isAssistantPreset() ? QStringLiteral("Done") : QStringLiteral("Save Changes"), footer);
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setDefault(true);
    m_primary->setMinimumWidth(100);
    if (!isAssistantPreset()) m_primary->setToolTip(QStringLiteral("Save Changes (Ctrl+Return)"));
    f->addWidget(m_primary);
    column->addWidget(footer);

    connect(close, &QToolButton::clicked, this, &PromptEditorView::dismissed);
    // The assistant preset has no name or prompt fields, so its button must not lead to save(),
    // which reads them.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (isAssistantPreset()) saveAssistantShortcut();
        else save();
    });
    // Follows the setting while the editor is open. Only the row's visibility changes; the chosen
    // slot stays in m_slot and is still stored.
    connect(&m_shortcuts, &EnhancementShortcutSettings::toggleEnhancementShortcutEnabledChanged, this, [this](bool on) {
        if (m_shortcutRow) m_shortcutRow->setVisible(on);
    });
    // A new preset starts with empty fields, so the button is disabled until both a name and
    // instructions are entered.
    updatePrimary();
}

// Decided by the id alone, and tested before the built-in case wherever the two differ, since the
// assistant layout replaces the whole form.
bool PromptEditorView::isAssistantPreset() const { return m_preset && m_preset->id == PresetIds::assistant; }

QString PromptEditorView::title() const {
    if (isAssistantPreset()) return QStringLiteral("Edit Trigger Words");
    return m_preset ? QStringLiteral("Edit Preset") : QStringLiteral("New Preset");
}

// Returns a widget without a parent, which the scroll area then takes over. For the assistant
// preset it returns early, and the name, description, category, prompt and toggle pointers stay
// null.
QWidget* PromptEditorView::buildBody() {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("editorBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    // The shortcut row: None, Ctrl+1 ... Ctrl+9, Ctrl+0.
    m_shortcutRow = new QWidget(body);
    // Built before the branch because both layouts use the row, each adding it to the column at
    // its own place.
    auto* sr = new QHBoxLayout(m_shortcutRow);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->addWidget(labelWithInfoTipRow(
        QStringLiteral("Shortcut"),
        QStringLiteral("Assign a keyboard shortcut (Ctrl+1–Ctrl+0) to quickly activate this preset while recording."),
        m_shortcutRow));
    sr->addStretch();
    m_slotPicker = new QComboBox(m_shortcutRow);
    m_slotPicker->setObjectName(QStringLiteral("shortcutSlotPicker"));
    m_slotPicker->setAccessibleName(QStringLiteral("Shortcut"));
    // The item data carries the slot, with -1 for none as in m_slot, so the two can be compared
    // directly.
    m_slotPicker->addItem(QStringLiteral("None"), -1);
    // Slot 0 comes last as on the keyboard, so index and slot differ there: "Ctrl+0" is at index
    // 10 with data 0. Code has to go through the item data and not the index.
    for (int slot : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) m_slotPicker->addItem(QStringLiteral("Ctrl+%1").arg(slot), slot);
    // Slot 3 is found at index 3, slot 0 at index 10 and -1 at index 0, which is "None".
    m_slotPicker->setCurrentIndex(m_slotPicker->findData(m_slot));
    m_slotPicker->setMinimumWidth(90);
    sr->addWidget(m_slotPicker);
    m_shortcutRow->setVisible(m_shortcuts.isToggleEnhancementShortcutEnabled());
    // The activated signal comes only from a choice by the user, so setting the index in code does
    // not write m_slot.
    connect(m_slotPicker, &QComboBox::activated, this,
            [this](int index) { m_slot = m_slotPicker->itemData(index).toInt(); });

    if (isAssistantPreset()) {
        auto* intro = new QVBoxLayout;
        intro->setSpacing(8);
        auto* editing = label(QStringLiteral("Editing: ") + m_preset->name, body, false);
        QFont ef = editing->font();
        ef.setWeight(QFont::DemiBold);
        editing->setFont(ef);
        intro->addWidget(editing);
        intro->addWidget(label(QStringLiteral("You can only customize the trigger words for this preset."), body));
        column->addLayout(intro);
        // Gets the service and not this editor's state: the words do not pass through
        // saveAssistantShortcut(), which stores the slot alone.
        column->addWidget(new AssistantTriggerWordsEditor(m_enhancement, body));
        column->addWidget(m_shortcutRow);
        column->addStretch();
        return body;
    }

    const bool builtIn = isBuiltIn();
    auto* identity = new QHBoxLayout;
    identity->setSpacing(16);
    m_iconTile = new QToolButton(body);
    m_iconTile->setObjectName(QStringLiteral("iconTile"));
    m_iconTile->setFixedSize(56, 56);
    // A disabled tile sends no clicks, so a built-in preset's icon cannot be changed by hand;
    // openIconPicker() checks the same condition for direct calls.
    m_iconTile->setEnabled(!builtIn);
    m_iconTile->setAccessibleName(QStringLiteral("Choose icon"));
    m_iconTile->setToolTip(builtIn ? QString() : QStringLiteral("Choose icon"));
    auto* tileLayout = new QHBoxLayout(m_iconTile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_iconView = new PresetIconView(m_icon, 24, m_iconTile);
    m_iconView->setColor(palette().color(QPalette::WindowText));
    // The icon lies on top of the button and would otherwise take the clicks meant for it.
    m_iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileLayout->addWidget(m_iconView);
    connect(m_iconTile, &QToolButton::clicked, this, &PromptEditorView::openIconPicker);
    identity->addWidget(m_iconTile, 0, Qt::AlignTop);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(6);
    nameColumn->addWidget(label(QStringLiteral("Name"), body));
    // Exactly one of m_nameText and m_name is created. Later code tests m_name to tell which one
    // to read, and the description pair below works the same way.
    if (builtIn) {
        m_nameText = readOnlyText(m_preset->name, body, "nameText");
        nameColumn->addWidget(m_nameText);
    } else {
        m_name = new QLineEdit(m_preset ? m_preset->name : QString(), body);
        m_name->setObjectName(QStringLiteral("nameField"));
        m_name->setPlaceholderText(QStringLiteral("Preset Name"));
        m_name->setAccessibleName(QStringLiteral("Name"));
        // Connected after the initial text is set, so filling the field does not call
        // updatePrimary() while the form is still being built.
        connect(m_name, &QLineEdit::textChanged, this, &PromptEditorView::updatePrimary);
        nameColumn->addWidget(m_name);
    }
    identity->addLayout(nameColumn, 1);
    column->addLayout(identity);

    auto* descriptionColumn = new QVBoxLayout;
    descriptionColumn->setSpacing(6);
    descriptionColumn->addWidget(label(QStringLiteral("Description"), body));
    if (builtIn) {
        m_descriptionText = readOnlyText(m_preset->presetDescription, body, "descriptionText");
        descriptionColumn->addWidget(m_descriptionText);
    } else {
        m_description = new QLineEdit(m_preset ? m_preset->presetDescription : QString(), body);
        m_description->setObjectName(QStringLiteral("descriptionField"));
        m_description->setPlaceholderText(QStringLiteral("Short description shown on the card"));
        m_description->setAccessibleName(QStringLiteral("Description"));
        descriptionColumn->addWidget(m_description);
    }
    column->addLayout(descriptionColumn);

    // Kept for built-in presets too (hidden), so "Reset to Default" can restore it.
    auto* categoryBlock = new QWidget(body);
    auto* cb = new QVBoxLayout(categoryBlock);
    cb->setContentsMargins(0, 0, 0, 0);
    cb->setSpacing(6);
    cb->addWidget(label(QStringLiteral("Category"), categoryBlock));
    m_category = new QComboBox(categoryBlock);
    m_category->setObjectName(QStringLiteral("categoryPicker"));
    m_category->setAccessibleName(QStringLiteral("Category"));
    m_category->addItems(categoryOptions());
    const QString category = m_preset ? m_preset->category : QStringLiteral("Other");
    // Without this the picker, which is not editable, would ignore the unknown text and stay on
    // "Rewrite", and save() would store that. A category "Legal", for example, is added as a
    // twelfth entry and selected.
    if (m_category->findText(category) < 0) m_category->addItem(category);  // kept unless another is chosen
    m_category->setCurrentText(category);
    m_category->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cb->addWidget(m_category, 0, Qt::AlignLeft);
    categoryBlock->setVisible(!builtIn);
    column->addWidget(categoryBlock);

    auto* line = new Divider(Qt::Horizontal, body);
    column->addWidget(line);

    auto* instructions = new QVBoxLayout;
    instructions->setSpacing(8);
    instructions->addWidget(label(QStringLiteral("Instructions"), body, false));
    instructions->addWidget(label(QStringLiteral("The AI instruction for how to process the note text."), body));
    // Editable for built-in presets as well, unlike the name and description above.
    m_prompt = new QPlainTextEdit(m_preset ? m_preset->systemPrompt : QString(), body);
    m_prompt->setObjectName(QStringLiteral("instructionsEditor"));
    m_prompt->setPlaceholderText(QStringLiteral("e.g., Rewrite the following transcript as a formal email..."));
    m_prompt->setAccessibleName(QStringLiteral("Instructions"));
    // Tab leaves the editor for the next field, so the form can be walked through by keyboard; the
    // price is that no tab can be typed.
    m_prompt->setTabChangesFocus(true);
    QFont mono = m_prompt->font();
    mono.setFamily(QStringLiteral("monospace"));
    // Tells Qt which kind of font to fall back on where no family called "monospace" exists.
    mono.setStyleHint(QFont::Monospace);
    m_prompt->setFont(mono);
    m_prompt->setMinimumHeight(180);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, &PromptEditorView::updatePrimary);
    instructions->addWidget(m_prompt);
    column->addLayout(instructions);

    // Adds a row to the column and returns its check box, which save() reads later. The box has no
    // text of its own because the label with the tip stands beside it, so the accessible name has
    // to be set.
    auto toggleRow = [&](const QString& text, const QString& tip, bool on, const char* name) {
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox(body);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(on);
        box->setAccessibleName(text);
        row->addWidget(box);
        row->addWidget(labelWithInfoTipRow(text, tip, body));
        row->addStretch();
        column->addLayout(row);
        return box;
    };
    // Both toggles start on for a new preset; an existing one shows its stored values.
    m_useSystemTemplate = toggleRow(
        QStringLiteral("Use System Prompt"),
        QStringLiteral("When enabled, your instructions are wrapped in a system prompt that ensures the AI cleans up "
                       "the text rather than responding conversationally. Disable this to use your instructions "
                       "as-is without any wrapping."),
        m_preset ? m_preset->useSystemTemplate : true, "useSystemPromptToggle");
    m_wrap = toggleRow(QStringLiteral("Wrap in <TRANSCRIPT>"),
                       QStringLiteral("When enabled, the transcribed text is wrapped in <TRANSCRIPT> tags before "
                                      "sending to the AI. This helps the AI distinguish between instructions and the "
                                      "actual text to process."),
                       m_preset ? m_preset->wrapInTranscriptTags : true, "wrapInTranscriptToggle");
    column->addWidget(m_shortcutRow);
    // resetToDefault() writes to the read-only labels, which exist only for built-in presets, so
    // only they get the button.
    if (builtIn) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* reset = new QPushButton(QStringLiteral("Reset to Default"), body);
        reset->setObjectName(QStringLiteral("resetToDefaultButton"));
        connect(reset, &QPushButton::clicked, this, &PromptEditorView::resetToDefault);
        row->addWidget(reset);
        column->addLayout(row);
    }
    column->addStretch();
    return body;
}

void PromptEditorView::updatePrimary() {
    // The fields are connected before m_primary exists, so an early signal must be ignored. The
    // assistant preset has no fields to check and its "Done" stays enabled.
    if (!m_primary || isAssistantPreset()) return;
    const QString name = m_name ? m_name->text() : m_nameText->text();
    // Text of blanks only counts as empty, which matches save(), where both values are trimmed
    // before they are stored.
    m_primary->setEnabled(!name.trimmed().isEmpty() && !m_prompt->toPlainText().trimmed().isEmpty());
}

// Sets m_slot itself, because changing the index in code does not trigger the picker's activated
// handler. Expects 0 to 9, or -1 for none.
void PromptEditorView::setShortcutSlot(int slot) {
    m_slot = slot;
    m_slotPicker->setCurrentIndex(m_slotPicker->findData(slot));
}

void PromptEditorView::storeSlot(const QUuid& id) {
    // The comparison includes 0, which is the valid slot of Ctrl+0; only -1 becomes nullopt,
    // meaning that the preset has no slot.
    EnhancementShortcutSettings::setSlot(m_slot >= 0 ? std::optional<int>(m_slot) : std::nullopt,
                                         id.toString(QUuid::WithoutBraces).toUpper(), m_defaults);
}

// Needs the full form, so it must not be called for the assistant preset. It does nothing while
// the button is disabled, which keeps an empty name or prompt out of the store.
void PromptEditorView::save() {
    if (!m_primary->isEnabled()) return;
    const QString name = (m_name ? m_name->text() : m_nameText->text()).trimmed();
    const QString prompt = m_prompt->toPlainText().trimmed();
    const QString description = (m_description ? m_description->text() : m_descriptionText->text()).trimmed();
    QUuid id;
    if (m_preset) {
        // Starts from the record as it is stored now, so that fields the form does not show, such
        // as sortOrder, keep their current value. The copy taken on opening serves only if the
        // store no longer has the record.
        RewritePreset edited = m_store.rewritePreset(m_preset->id).value_or(*m_preset);
        edited.name = name;
        edited.presetDescription = description;
        edited.icon = m_icon;
        edited.category = m_category->currentText();
        edited.systemPrompt = prompt;
        edited.useSystemTemplate = m_useSystemTemplate->isChecked();
        edited.wrapInTranscriptTags = m_wrap->isChecked();
        // Written for predefined presets only; on the user's own presets the flag is left as it
        // was.
        if (edited.isPredefined) edited.isEdited = !m_isResettingToDefault;
        (void)m_store.save(edited);  // a failed save is not reported
        // Tells listeners such as the presets page, which reloads on this signal, about a change
        // made directly in the store.
        Q_EMIT m_enhancement.changed();
        id = edited.id;
    } else {
        // The id of a new preset is known only from the returned record, which is why the slot is
        // stored after this step.
        id = m_enhancement
                 .addPreset(name, m_icon, m_category->currentText(), prompt, m_useSystemTemplate->isChecked(),
                            m_wrap->isChecked(), description)
                 .id;
    }
    storeSlot(id);
    Q_EMIT dismissed();
}

// Stores the slot and nothing else of the preset. Works only with an existing preset, as m_preset
// is read unchecked.
void PromptEditorView::saveAssistantShortcut() {
    storeSlot(m_preset->id);
    Q_EMIT dismissed();
}

// Fills the form with the shipped values but stores nothing, so leaving without saving keeps the
// preset as it was. The shortcut slot is not touched.
void PromptEditorView::resetToDefault() {
    if (!m_preset) return;
    const BuiltInPreset* shipped = builtInPreset(m_preset->id);
    // An id without a shipped counterpart leaves the form unchanged.
    if (!shipped) return;
    m_nameText->setText(shipped->name);
    m_descriptionText->setText(shipped->description);
    m_icon = shipped->icon;
    m_iconView->setIcon(m_icon);
    // The shipped category may be missing from the list too, and the selection below works only
    // for an existing entry.
    if (m_category->findText(shipped->category) < 0) m_category->addItem(shipped->category);
    m_category->setCurrentText(shipped->category);
    m_prompt->setPlainText(shipped->systemPrompt);
    // Set to on for every preset, while the transcript toggle below takes its value from the
    // shipped data.
    m_useSystemTemplate->setChecked(true);
    m_wrap->setChecked(shipped->wrapInTranscriptTags);
    m_isResettingToDefault = true;
    // Labels send no change signal, so the button is brought up to date by hand once everything is
    // set.
    updatePrimary();
}

void PromptEditorView::openIconPicker() {
    if (isBuiltIn() || !m_iconTile) return;
    // A call while the popover is open closes it. The pointer is a QPointer and turns null once
    // the closed popover has been deleted, after which a new one can be made.
    if (m_picker) {
        m_picker->close();
        return;
    }
    m_picker = new IconPickerPopover(m_defaults, m_icon, this);
    m_picker->setWindowFlag(Qt::Popup);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    // A chosen icon ends the picking and closes the popover, while iconChanged below takes over
    // the icon and leaves it open. Both change only m_icon and the tile; save() stores the icon.
    connect(m_picker, &IconPickerPopover::iconChosen, this, [this](const QString& icon) {
        m_icon = icon;
        m_iconView->setIcon(icon);
        if (m_picker) m_picker->close();
    });
    connect(m_picker, &IconPickerPopover::iconChanged, this, [this](const QString& icon) {
        m_icon = icon;
        m_iconView->setIcon(icon);
    });
    placePopover(m_picker, m_iconTile, PopoverSide::below);
    m_picker->show();
}

// Receives keys that the focused field has not used up. Escape leaves without saving, except for
// the assistant preset, where it stores the slot just as "Done" does.
void PromptEditorView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (isAssistantPreset()) saveAssistantShortcut();
        else Q_EMIT dismissed();
        return;
    }
    // Return is the main key and Enter the one on the keypad. With Ctrl held the key is used up
    // even if saving is not possible at the moment; without Ctrl it goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier)) {
        if (!isAssistantPreset() && m_primary->isEnabled()) save();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quillsong
