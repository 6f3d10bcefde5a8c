#include "ui/ai/icon_picker_popover.h"

#include "ui/common/emoji_catalog.h"
#include "ui/common/emoji_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillsong {

IconPickerPopover::IconPickerPopover(UserDefaults& defaults, QString selectedIcon, QWidget* parent)
    : QFrame(parent), m_store(std::make_unique<PresetEmojiStore>(defaults)), m_selected(std::move(selectedIcon)) {
    setObjectName(QStringLiteral("iconPickerPopover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(400, 430);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_grid = new EmojiGrid(this);
    column->addWidget(m_grid, 1);

    m_entry = new QWidget(this);
    m_entry->setObjectName(QStringLiteral("customEmojiEntry"));
    auto* entry = new QVBoxLayout(m_entry);
    entry->setContentsMargins(20, 12, 20, 12);
    entry->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch();
    m_field = new EmojiInputField(m_entry);
    m_field->setFixedSize(70, 34);
    row->addWidget(m_field);
    m_addButton = new QPushButton(QStringLiteral("Add"), m_entry);
    m_addButton->setObjectName(QStringLiteral("addCustomEmojiButton"));
    m_addButton->setDefault(true);
    row->addWidget(m_addButton);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_entry);
    cancel->setObjectName(QStringLiteral("cancelCustomEmojiButton"));
    row->addWidget(cancel);
    row->addStretch();
    entry->addLayout(row);
    m_feedback = new QLabel(m_entry);
    m_feedback->setObjectName(QStringLiteral("emojiFeedback"));
    m_feedback->setAlignment(Qt::AlignCenter);
    m_feedback->setStyleSheet(QStringLiteral("color: #ff3b30"));
    m_feedback->hide();
    entry->addWidget(m_feedback);
    auto* tip = new QLabel(QStringLiteral("Tip: paste an emoji from your desktop's emoji picker."), m_entry);
    tip->setAlignment(Qt::AlignCenter);
    tip->setForegroundRole(QPalette::PlaceholderText);
    QFont tf = tip->font();
    tf.setPointSizeF(8);
    tip->setFont(tf);
    entry->addWidget(tip);
    m_entry->hide();
    column->addWidget(m_entry);

    connect(m_grid, &EmojiGrid::emojiPicked, this, &IconPickerPopover::selectEmoji);
    connect(m_grid, &EmojiGrid::removeRequested, this, &IconPickerPopover::deleteCustomEmoji);
    connect(m_grid, &EmojiGrid::addRequested, this, &IconPickerPopover::toggleCustomEmojiEntry);
    connect(m_field, &EmojiInputField::textChanged, this, &IconPickerPopover::validateEmojiInput);
    connect(m_field, &EmojiInputField::submitted, this, &IconPickerPopover::commitCustomEmoji);
    connect(m_addButton, &QPushButton::clicked, this, &IconPickerPopover::commitCustomEmoji);
    connect(cancel, &QPushButton::clicked, this, &IconPickerPopover::cancelCustomEmoji);
    rebuildGrid();
    validateEmojiInput({});
}

IconPickerPopover::~IconPickerPopover() = default;

QString IconPickerPopover::feedbackMessage() const {
    return m_feedback->isVisibleTo(this) ? m_feedback->text() : QString();
}
bool IconPickerPopover::isAddingCustomEmoji() const { return m_entry->isVisibleTo(this); }

void IconPickerPopover::rebuildGrid() {
    const QStringList custom = m_store->loadCustomEmojis();
    m_grid->setEmojis(PresetEmojiStore::builtInEmojis() + custom, custom, m_selected);
}

bool IconPickerPopover::isKnown(const QString& emoji) const {
    return PresetEmojiStore::builtInEmojis().contains(emoji) || m_store->loadCustomEmojis().contains(emoji);
}

void IconPickerPopover::setFeedback(const QString& message) {
    m_feedback->setText(message);
    m_feedback->setVisible(!message.isEmpty());
}

void IconPickerPopover::selectEmoji(const QString& emoji) {
    m_selected = emoji;
    Q_EMIT iconChosen(emoji);
}

void IconPickerPopover::toggleCustomEmojiEntry() {
    m_entry->setVisible(!m_entry->isVisibleTo(this));
    m_field->clear();
    setFeedback({});
    if (m_entry->isVisibleTo(this)) m_field->setFocus();
}

void IconPickerPopover::cancelCustomEmoji() {
    m_entry->hide();
    m_field->clear();
    setFeedback({});
}

void IconPickerPopover::validateEmojiInput(const QString& text) {
    setFeedback({});
    if (!text.isEmpty() && isKnown(text)) setFeedback(QStringLiteral("Emoji already exists!"));
    else if (!text.isEmpty() && !isSingleEmoji(text)) setFeedback(QStringLiteral("Invalid emoji."));
    m_addButton->setEnabled(!text.isEmpty() && isSingleEmoji(text) && !isKnown(text));
}

void IconPickerPopover::commitCustomEmoji() {
    const QString emoji = m_field->text().trimmed();
    if (emoji.isEmpty() || !isSingleEmoji(emoji)) {
        setFeedback(QStringLiteral("Invalid emoji."));
        return;
    }
    if (isKnown(emoji)) {
        setFeedback(QStringLiteral("Emoji already exists!"));
        return;
    }
    if (!m_store->addCustomEmoji(emoji)) return;
    m_selected = emoji;
    m_entry->hide();
    m_field->clear();
    setFeedback({});
    rebuildGrid();
    Q_EMIT iconChanged(emoji);
}

void IconPickerPopover::deleteCustomEmoji(const QString& emoji) {
    m_store->removeCustomEmoji(emoji);
    rebuildGrid();
}

}  // namespace quillsong
