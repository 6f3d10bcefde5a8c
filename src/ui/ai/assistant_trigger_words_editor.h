#pragma once
// The assistant's trigger words: an entry row and one removable chip per word, laid
// out in wrapping rows. Every addition and removal is stored at once through the
// enhancement service.
#include <QFrame>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace quillsong {

class AIEnhancementService;
class FlowLayout;

class TriggerWordItemView : public QFrame {
    Q_OBJECT
public:
    TriggerWordItemView(const QString& word, QWidget* parent = nullptr);
    QString word() const { return m_word; }
    QToolButton* deleteButton() const { return m_delete; }

Q_SIGNALS:
    void deleteRequested(const QString& word);

private:
    QString m_word;
    QToolButton* m_delete;
};

class AssistantTriggerWordsEditor : public QWidget {
    Q_OBJECT
public:
    explicit AssistantTriggerWordsEditor(AIEnhancementService& enhancement, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QToolButton* addButton() const { return m_add; }
    // Trims; ignores an empty word and one already there in any letter case.
    void addTriggerWord();
    // Removes every entry exactly equal to `word`.
    void removeTriggerWord(const QString& word);
    QList<TriggerWordItemView*> chips() const;

private:
    void rebuild();
    AIEnhancementService& m_enhancement;
    QLineEdit* m_field;
    QToolButton* m_add;
    QWidget* m_empty;
    QWidget* m_chipArea;
    FlowLayout* m_chips;
};

}  // namespace quillsong
