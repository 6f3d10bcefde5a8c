#pragma once
#include "model/records/transcription.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quillsong {

class DataStore;

// Changes the originals and the replacement of one stored rule. Save (Return, or
// Ctrl+Return in the replacement editor) writes both texts when no other rule holds
// one of the originals; Cancel or Escape changes nothing.
class EditReplacementSheet : public QDialog {
    Q_OBJECT
public:
    EditReplacementSheet(const WordReplacement& replacement, DataStore& modelContext, QWidget* parent = nullptr);

    void saveChanges();
    const WordReplacement& replacement() const { return m_replacement; }

private:
    void updateSaveButton();

    WordReplacement m_replacement;
    DataStore& m_modelContext;
    QLineEdit* m_originalField = nullptr;
    QPlainTextEdit* m_replacementEditor = nullptr;
    QPushButton* m_saveButton = nullptr;
};

}  // namespace quillsong
