#include "ui/transcribe/transcription_result_view.h"

#include "ui/common/copy_save_buttons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quillsong {

TranscriptionResultView::TranscriptionResultView(const Transcription& transcription, QWidget* parent)
    : QWidget(parent), m_transcription(transcription) {
    setObjectName(QStringLiteral("transcriptionResultView"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Note"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch();
    // Both tabs whenever there is an enhanced text, an empty one included.
    if (m_transcription.enhancedText) {
        m_original = new QPushButton(QStringLiteral("Original"), this);
        m_original->setObjectName(QStringLiteral("originalTab"));
        m_enhanced = new QPushButton(QStringLiteral("Enhanced"), this);
        m_enhanced->setObjectName(QStringLiteral("enhancedTab"));
        for (QPushButton* tab : {m_original, m_enhanced}) {
            tab->setCheckable(true);
            tab->setAutoExclusive(true);
            header->addWidget(tab);
        }
        connect(m_original, &QPushButton::clicked, this, [this] { selectTab(TranscriptionTab::original); });
        connect(m_enhanced, &QPushButton::clicked, this, [this] { selectTab(TranscriptionTab::enhanced); });
    }
    m_copy = new AnimatedCopyButton(QString(), this);
    m_save = new AnimatedSaveButton(QString(), this);
    header->addWidget(m_copy);
    header->addWidget(m_save);
    layout->addLayout(header);

    if (m_transcription.enhancementError) {
        auto* failure = new QLabel(*m_transcription.enhancementError, this);
        failure->setObjectName(QStringLiteral("enhancementFailureLabel"));
        failure->setTextFormat(Qt::PlainText);
        failure->setWordWrap(true);
        failure->setStyleSheet(QStringLiteral("color: #c93400;"));
        layout->addWidget(failure);
    }

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("resultText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_text, 1);

    auto* duration = new QLabel(QStringLiteral("Duration: ") + durationText(m_transcription.audioDuration), this);
    duration->setObjectName(QStringLiteral("durationLabel"));
    duration->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(duration);
    selectTab(TranscriptionTab::original);
}

QString TranscriptionResultView::durationText(double seconds) {
    const int total = std::isfinite(seconds) && seconds > 0 ? int(seconds) : 0;
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

void TranscriptionResultView::selectTab(TranscriptionTab tab) {
    if (!m_enhanced) tab = TranscriptionTab::original;
    m_tab = tab;
    if (m_original) m_original->setChecked(tab == TranscriptionTab::original);
    if (m_enhanced) m_enhanced->setChecked(tab == TranscriptionTab::enhanced);
    m_text->setPlainText(shownText());
    m_copy->setTextToCopy(shownText());
    m_save->setTextToSave(shownText());
}

QString TranscriptionResultView::shownText() const {
    return m_tab == TranscriptionTab::enhanced && m_transcription.enhancedText ? *m_transcription.enhancedText
                                                                               : m_transcription.text;
}

}  // namespace quillsong
