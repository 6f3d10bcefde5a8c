#pragma once
// Two small capsule buttons for a finished text that confirm in their own face:
// copy ("Copied" for 1.5 s) and save as a text or Markdown file ("Saved" for 2 s).
#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>

class QMenu;

namespace quillsong {

class AnimatedCopyButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int confirmationMs = 1500;

    explicit AnimatedCopyButton(QString textToCopy = {}, QWidget* parent = nullptr);
    void setTextToCopy(const QString& text) { m_text = text; }
    QString textToCopy() const { return m_text; }
    bool isCopied() const { return m_isCopied; }
    // Puts the text on the clipboard (not transient) and confirms.
    void copyText();

private:
    void updateFace();

    QString m_text;
    bool m_isCopied = false;
};

class AnimatedSaveButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int confirmationMs = 2000;
    enum class Format { txt, md };
    // Asks where to save: (parent, title, suggested file name, filter) -> path, empty
    // when cancelled. By default the desktop's save dialog.
    using ChooseSavePath = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;

    explicit AnimatedSaveButton(QString textToSave = {}, QWidget* parent = nullptr);
    void setTextToSave(const QString& text) { m_text = text; }
    QString textToSave() const { return m_text; }
    bool isSaved() const { return m_isSaved; }
    void setChooseSavePath(ChooseSavePath choose) { m_choose = std::move(choose); }
    QMenu* formatMenu() const { return m_menu; }
    // The alert of the last failed save, while it is open.
    QMessageBox* errorAlert() const { return m_alert; }

    // Asks for a destination and writes the text there in `format`; false when nothing
    // was written (cancelled, or failed: then the user is told why).
    bool saveText(Format format);

    // The file name (without extension) suggested for a text: its first eight words,
    // lower case, only a-z, 0-9 and single hyphens, at most 50 characters; else
    // "transcription".
    static QString suggestedFileName(const QString& text);
    // "# Transcription", the save's date and time in the user's locale, then the text.
    static QString markdownDocument(const QString& text, const QDateTime& savedAt = QDateTime::currentDateTime());

private:
    void updateFace();

    QString m_text;
    bool m_isSaved = false;
    ChooseSavePath m_choose;
    QMenu* m_menu;
    QPointer<QMessageBox> m_alert;
};

}  // namespace quillsong
