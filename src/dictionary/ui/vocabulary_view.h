#pragma once
#include "model/records/transcription.h"

#include <QFrame>
#include <QList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;
class QPushButton;
class QScrollArea;

namespace quillsong {

class DataStore;
class UserDefaults;
class WhisperPrompt;
class FlowLayout;

enum class VocabularySortMode { wordAsc, wordDesc };
QString rawValue(VocabularySortMode mode);

// One vocabulary word as a removable chip. It takes focus; Delete or Backspace
// removes it like its button.
class VocabularyWordView : public QFrame {
    Q_OBJECT
public:
    VocabularyWordView(const VocabularyWord& item, std::function<void()> onDelete, QWidget* parent = nullptr);
    const VocabularyWord& item() const { return m_item; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    VocabularyWord m_item;
    std::function<void()> m_onDelete;
};

// The "Vocabulary" section of the Dictionary page: adds words (several at once,
// separated by commas), shows the stored words as chips, sorted either way. Follows
// the store.
class VocabularyView : public QWidget {
    Q_OBJECT
public:
    VocabularyView(DataStore& modelContext, UserDefaults& defaults, WhisperPrompt* whisperPrompt,
                   QWidget* parent = nullptr);

    void addWords();
    // False when the store refused the word (the user has been told).
    bool addWord(const QString& word);
    void removeWord(const VocabularyWord& record);
    void toggleSort();
    QList<VocabularyWord> sortedItems() const;
    VocabularySortMode sortMode() const { return m_sortMode; }

private:
    void reload();
    void updateAddButton();
    void alert(const QString& message);

    DataStore& m_modelContext;
    UserDefaults& m_defaults;
    WhisperPrompt* m_whisperPrompt;  // handed on by the page; the list keeps it for its owner
    QList<VocabularyWord> m_vocabularyWords;
    VocabularySortMode m_sortMode = VocabularySortMode::wordAsc;

    QLineEdit* m_field = nullptr;
    QToolButton* m_addButton = nullptr;
    QWidget* m_listBlock = nullptr;
    QPushButton* m_sortButton = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chipArea = nullptr;
    FlowLayout* m_chips = nullptr;
};

}  // namespace quillsong
