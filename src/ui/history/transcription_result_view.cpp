#include "ui/history/transcription_result_view.h"

#include "ui/history/copy_feedback.h"
#include "ui/history/format_duration.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillsong {

TranscriptionResultView::TranscriptionResultView(const Transcription& transcription, QWidget* parent)
    : QWidget(parent), m_transcription(transcription) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Note"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(2);
    if (hasEnhancedTab()) {
        auto* group = new QButtonGroup(this);
        for (Tab tab : {Tab::original, Tab::enhanced}) {
            auto* button = new QPushButton(tab == Tab::original ? QStringLiteral("Original") : QStringLiteral("Enhanced"), this);
            button->setCheckable(true);
            button->setChecked(tab == m_tab);
            button->setObjectName(QStringLiteral("tab:") + button->text());
            group->addButton(button);
            connect(button, &QPushButton::clicked, this, [this, tab] { selectTab(tab); });
            tabs->addWidget(button);
        }
    }
    tabs->addStretch(1);
    m_copy = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy"), this);
    connect(m_copy, &QPushButton::clicked, this, &TranscriptionResultView::copyDisplayedText);
    tabs->addWidget(m_copy);
    column->addLayout(tabs);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setPlainText(displayedText());
    column->addWidget(m_text, 1);

    auto* footer = new QLabel(QStringLiteral("Duration: ") + durationText(m_transcription.audioDuration), this);
    footer->setObjectName(QStringLiteral("durationLabel"));
    footer->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(footer);
}

QString TranscriptionResultView::durationText(double seconds) { return formatClock(seconds); }

QString TranscriptionResultView::displayedText() const {
    return m_tab == Tab::enhanced ? m_transcription.enhancedText.value_or(QString()) : m_transcription.text;
}

void TranscriptionResultView::selectTab(Tab tab) {
    if (tab == Tab::enhanced && !hasEnhancedTab()) return;
    m_tab = tab;
    m_text->setPlainText(displayedText());
}

void TranscriptionResultView::copyDisplayedText() { copyWithFeedback(displayedText(), m_copy); }

}  // namespace quillsong
