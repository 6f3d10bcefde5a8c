#pragma once
#include "model/records/transcription.h"

#include <QFrame>

class QCheckBox;
class QLabel;
class QToolButton;

namespace quillsong {

class TextPreviewLabel;

// One row of the history list: a check box, the date with a duration badge, the
// first two lines of the text and a copy button shown while the pointer is over the
// row. Selection, checking and deletion are the browser's: the row only asks.
class TranscriptionListItem : public QFrame {
    Q_OBJECT
public:
    explicit TranscriptionListItem(const Transcription& transcription, QWidget* parent = nullptr);

    // The text the row shows and copies: the enhanced text when there is one (even
    // an empty one), else the transcript.
    static QString displayText(const Transcription& transcription);

    void setTranscription(const Transcription& transcription);
    const Transcription& transcription() const { return m_transcription; }
    void setSelected(bool selected);
    void setChecked(bool checked);
    bool isChecked() const;
    bool showsCopied() const { return m_showCopied; }
    // Copies the display text (not transient) and shows the checkmark for 1.5 s.
    void copyText();

Q_SIGNALS:
    void selectRequested();
    void toggleCheckRequested();
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCopyButton();

    Transcription m_transcription;
    QCheckBox* m_check;
    QLabel* m_date;
    QLabel* m_duration;
    TextPreviewLabel* m_text;
    QToolButton* m_copy;
    bool m_selected = false;
    bool m_showCopied = false;
    bool m_isHovering = false;
    int m_copySerial = 0;
};

}  // namespace quillsong
