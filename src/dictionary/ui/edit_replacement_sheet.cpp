#include "dictionary/ui/edit_replacement_sheet.h"

#include "dictation/text/word_replacement_service.h"
#include "dictionary/replacement_rules.h"
#include "dictionary/ui/dictionary_widgets.h"
#include "model/store/data_store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillsong {
namespace {

QLayout* sectionHeading(const QString& title, QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* heading = plainLabel(title, parent);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    row->addWidget(heading);
    auto* required = plainLabel(QStringLiteral("Required"), parent);
    required->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(required);
    row->addStretch();
    return row;
}

}  // namespace

EditReplacementSheet::EditReplacementSheet(const WordReplacement& replacement, DataStore& modelContext, QWidget* parent)
    : QDialog(parent), m_replacement(replacement), m_modelContext(modelContext) {
    setObjectName(QStringLiteral("editReplacementSheet"));
    setWindowTitle(QStringLiteral("Edit Word Replacement"));
    setFixedSize(460, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    header->addStretch();
    auto* title = plainLabel(QStringLiteral("Edit Word Replacement"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    m_saveButton = new QPushButton(QStringLiteral("Save"), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &EditReplacementSheet::saveChanges);
    header->addWidget(m_saveButton);
    header->setContentsMargins(0, 12, 0, 12);
    layout->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setSpacing(16);
    auto* intro = plainLabel(QStringLiteral("Update the word or phrase that should be automatically replaced."), this);
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    body->addSpacing(8);
    body->addWidget(intro);
    body->addLayout(sectionHeading(QStringLiteral("Original Text"), this));
    m_originalField = new QLineEdit(replacement.originalText, this);
    m_originalField->setObjectName(QStringLiteral("originalField"));
    m_originalField->setPlaceholderText(QStringLiteral("Enter word or phrase to replace (use commas for multiple)"));
    m_originalField->setAccessibleName(QStringLiteral("Original Text"));
    body->addWidget(m_originalField);
    body->addLayout(sectionHeading(QStringLiteral("Replacement Text"), this));
    m_replacementEditor = new QPlainTextEdit(this);
    m_replacementEditor->setObjectName(QStringLiteral("replacementEditor"));
    m_replacementEditor->setPlainText(replacement.replacementText);
    m_replacementEditor->setTabChangesFocus(true);
    m_replacementEditor->setFixedHeight(100);
    m_replacementEditor->setAccessibleName(QStringLiteral("Replacement Text"));
    body->addWidget(m_replacementEditor);
    body->addStretch();
    layout->addLayout(body, 1);

    // Return in the editor types a line break; Ctrl+Return saves from there too.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_saveButton->isEnabled()) saveChanges();
        });
    }
    connect(m_originalField, &QLineEdit::textChanged, this, &EditReplacementSheet::updateSaveButton);
    connect(m_replacementEditor, &QPlainTextEdit::textChanged, this, &EditReplacementSheet::updateSaveButton);
    setTabOrder(m_originalField, m_replacementEditor);
    setTabOrder(m_replacementEditor, m_saveButton);
    setTabOrder(m_saveButton, cancel);
    m_originalField->setFocus();
    updateSaveButton();
}

void EditReplacementSheet::updateSaveButton() {
    m_saveButton->setEnabled(!m_originalField->text().isEmpty() && !m_replacementEditor->toPlainText().isEmpty());
}

void EditReplacementSheet::saveChanges() {
    const QString original = m_originalField->text().trimmed();
    const QString replacement = m_replacementEditor->toPlainText();  // stored as typed
    const QStringList originals = WordReplacementService::spellings(original);
    if (originals.isEmpty() || replacement.isEmpty()) return;
    const QList<WordReplacement> rules = m_modelContext.wordReplacements();
    if (const auto duplicate = duplicateOriginal(originals, rules, m_replacement.persistentId)) {
        showDictionaryMessage(this, QStringLiteral("Word Replacement"), duplicateOriginalMessage(*duplicate));
        return;
    }
    // Only the two texts change: the flag and the date stay as stored now.
    WordReplacement changed = m_replacement;
    for (const WordReplacement& rule : rules)
        if (rule.persistentId == m_replacement.persistentId) changed = rule;
    changed.originalText = original;
    changed.replacementText = replacement;
    if (!m_modelContext.save(changed)) {
        showDictionaryMessage(this, QStringLiteral("Word Replacement"),
                              QStringLiteral("Failed to save changes: ") + m_modelContext.lastError());
        return;
    }
    m_replacement = changed;
    accept();
}

}  // namespace quillsong
