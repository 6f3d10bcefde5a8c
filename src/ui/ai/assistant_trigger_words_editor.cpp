#include "ui/ai/assistant_trigger_words_editor.h"
#include "ui/common/ui_icons.h"

#include "enhancement/ai_enhancement_service.h"
#include "ui/common/flow_layout.h"
#include "ui/common/info_tip.h"
#include "ui/common/plain_tooltip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {

TriggerWordItemView::TriggerWordItemView(const QString& word, QWidget* parent) : QFrame(parent), m_word(word) {
    setObjectName(QStringLiteral("triggerWordChip"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("triggerWordText"));
    text->setTextFormat(Qt::PlainText);
    QFont f = text->font();
    f.setPointSizeF(9.5);
    text->setFont(f);
    text->setText(QFontMetrics(f).elidedText(word, Qt::ElideRight, 120));
    text->setToolTip(plainToolTip(word));
    text->setMaximumWidth(120);
    row->addWidget(text);
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("deleteTriggerWord"));
    setSymbol(m_delete, UiSymbol::close, QStringLiteral("Remove ") + word);
    m_delete->setAutoRaise(true);
    m_delete->setAccessibleName(QStringLiteral("Remove ") + word);
    row->addWidget(m_delete);
    connect(m_delete, &QToolButton::clicked, this, [this] { Q_EMIT deleteRequested(m_word); });
}

AssistantTriggerWordsEditor::AssistantTriggerWordsEditor(AIEnhancementService& enhancement, QWidget* parent)
    : QWidget(parent), m_enhancement(enhancement) {
    setObjectName(QStringLiteral("assistantTriggerWordsEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Trigger Words"), this);
    title->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addWidget(new InfoTip(
        QStringLiteral("Add words that activate Assistant mode when spoken at the start or end of your recording."), {},
        this));
    header->addStretch();
    column->addLayout(header);

    auto* input = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("triggerWordField"));
    m_field->setPlaceholderText(QStringLiteral("Add trigger word (e.g. 'hey assistant')"));
    m_field->setAccessibleName(QStringLiteral("Add trigger word"));
    input->addWidget(m_field, 1);
    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("addTriggerWordButton"));
    m_add->setText(QStringLiteral("+"));
    m_add->setFixedSize(26, 26);
    m_add->setAccessibleName(QStringLiteral("Add trigger word"));
    m_add->setEnabled(false);
    input->addWidget(m_add);
    column->addLayout(input);

    auto* empty = new QLabel(QStringLiteral("No trigger words added"), this);
    empty->setObjectName(QStringLiteral("noTriggerWords"));
    QFont ef = empty->font();
    ef.setItalic(true);
    ef.setPointSizeF(9);
    empty->setFont(ef);
    empty->setForegroundRole(QPalette::PlaceholderText);
    empty->setContentsMargins(0, 2, 0, 0);
    m_empty = empty;
    column->addWidget(m_empty);
    m_chipArea = new QWidget(this);
    m_chipArea->setObjectName(QStringLiteral("triggerWordChips"));
    m_chips = new FlowLayout(m_chipArea, 6);
    m_chips->setContentsMargins(0, 4, 0, 0);
    column->addWidget(m_chipArea);

    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_add->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_field, &QLineEdit::returnPressed, this, &AssistantTriggerWordsEditor::addTriggerWord);
    connect(m_add, &QToolButton::clicked, this, &AssistantTriggerWordsEditor::addTriggerWord);
    connect(&m_enhancement, &AIEnhancementService::changed, this, &AssistantTriggerWordsEditor::rebuild);
    rebuild();
}

void AssistantTriggerWordsEditor::addTriggerWord() {
    const QString word = m_field->text().trimmed();
    if (word.isEmpty()) return;
    QStringList words = m_enhancement.assistantTriggerWords();
    for (const QString& existing : words)
        if (existing.toLower() == word.toLower()) return;  // the text stays in the field
    words.append(word);
    m_enhancement.setAssistantTriggerWords(words);
    m_field->clear();
    rebuild();
}

void AssistantTriggerWordsEditor::removeTriggerWord(const QString& word) {
    QStringList words = m_enhancement.assistantTriggerWords();
    words.removeAll(word);
    m_enhancement.setAssistantTriggerWords(words);
    rebuild();
}

QList<TriggerWordItemView*> AssistantTriggerWordsEditor::chips() const {
    QList<TriggerWordItemView*> list;
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto* chip = qobject_cast<TriggerWordItemView*>(m_chips->itemAt(i)->widget())) list.append(chip);
    return list;
}

void AssistantTriggerWordsEditor::rebuild() {
    clearLayoutLater(m_chips);
    const QStringList& words = m_enhancement.assistantTriggerWords();
    for (const QString& word : words) {
        auto* chip = new TriggerWordItemView(word, m_chipArea);
        connect(chip, &TriggerWordItemView::deleteRequested, this, &AssistantTriggerWordsEditor::removeTriggerWord);
        m_chips->addWidget(chip);
    }
    m_empty->setVisible(words.isEmpty());
    m_chipArea->setVisible(!words.isEmpty());
    m_chipArea->updateGeometry();
}

}  // namespace quillsong
