#pragma once
#include "model/records/transcription.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quillsong {

// A small card for one transcription just made: "Note", tabs between the raw text
// and the enhanced one (when there is one), a copy button for the text on show,
// the text (plain, selectable) and the audio duration.
class TranscriptionResultView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { original, enhanced };

    explicit TranscriptionResultView(const Transcription& transcription, QWidget* parent = nullptr);

    Tab selectedTab() const { return m_tab; }
    void selectTab(Tab tab);
    QString displayedText() const;
    bool hasEnhancedTab() const { return m_transcription.enhancedText.has_value(); }
    void copyDisplayedText();
    // "m:ss" of the whole seconds; "0:00" for values that are not finite or negative.
    static QString durationText(double seconds);

private:
    Transcription m_transcription;
    Tab m_tab = Tab::original;
    QPlainTextEdit* m_text;
    QPushButton* m_copy;
};

}  // namespace quillsong
