#pragma once
#include "dictionary/ui/edit_replacement_sheet.h"
#include "model/records/transcription.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QPushButton;
class QTreeWidget;

namespace quillsong {

class DataStore;
class UserDefaults;

// The help popup of the word replacement list: the comma notation, with examples.
class WordReplacementInfoPopover : public QFrame {
    Q_OBJECT
public:
    explicit WordReplacementInfoPopover(QWidget* parent = nullptr);
};

// The "Word Replacements" section of the Dictionary page: adds rules (one or more
// originals separated by commas, and their replacement), lists them sortable by
// either column, opens a rule in the edit sheet (Return) and removes it (Delete).
// Follows the store.
class WordReplacementView : public QWidget {
    Q_OBJECT
public:
    enum class SortMode { originalAsc, originalDesc, replacementAsc, replacementDesc };
    static QString rawValue(SortMode mode);

    WordReplacementView(DataStore& modelContext, UserDefaults& defaults, QWidget* parent = nullptr);

    void addReplacement();
    void removeReplacement(const WordReplacement& rule);
    void editReplacement(const WordReplacement& rule);
    void toggleSort(bool byReplacement);
    QList<WordReplacement> sortedReplacements() const;
    bool hasInput() const;
    SortMode sortMode() const { return m_sortMode; }
    // The open edit sheet, if any.
    EditReplacementSheet* editingSheet() const { return m_editingSheet; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void updateAddButton();
    void updateHeaders();
    std::optional<WordReplacement> currentRule() const;
    void alert(const QString& message);

    DataStore& m_modelContext;
    UserDefaults& m_defaults;
    QList<WordReplacement> m_wordReplacements;
    SortMode m_sortMode = SortMode::originalAsc;
    QPointer<EditReplacementSheet> m_editingSheet;

    QLineEdit* m_originalField = nullptr;
    QLineEdit* m_replacementField = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_infoButton = nullptr;
    QWidget* m_listBlock = nullptr;
    QPushButton* m_originalHeader = nullptr;
    QPushButton* m_replacementHeader = nullptr;
    QTreeWidget* m_list = nullptr;
};

}  // namespace quillsong
