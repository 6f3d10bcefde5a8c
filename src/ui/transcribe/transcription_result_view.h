#pragma once
#include "model/records/transcription.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quillsong {

class AnimatedCopyButton;
class AnimatedSaveButton;

// One transcription's text: the headline "Note", the tabs "Original" and "Enhanced"
// (only when there is an enhanced text), copy and save buttons for the text shown,
// the text itself (selectable) and its audio's duration.
class TranscriptionResultView : public QWidget {
    Q_OBJECT
public:
    enum class TranscriptionTab { original, enhanced };

    explicit TranscriptionResultView(const Transcription& transcription, QWidget* parent = nullptr);
    TranscriptionTab selectedTab() const { return m_tab; }
    void selectTab(TranscriptionTab tab);
    QString shownText() const;
    // "m:ss"
    static QString durationText(double seconds);

    AnimatedCopyButton* copyButton() const { return m_copy; }
    AnimatedSaveButton* saveButton() const { return m_save; }

private:
    Transcription m_transcription;
    TranscriptionTab m_tab = TranscriptionTab::original;
    QPushButton* m_original = nullptr;
    QPushButton* m_enhanced = nullptr;
    QPlainTextEdit* m_text = nullptr;
    AnimatedCopyButton* m_copy = nullptr;
    AnimatedSaveButton* m_save = nullptr;
};

}  // namespace quillsong
