#pragma once
#include "model/catalog/transcription_model.h"

#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillsong {

// A popup list of transcription languages: automatic detection first, then the user's
// own languages, then all languages by name; a search field for tables of 16 entries
// or more. A click stores the code (through `onPick`) and closes the popup.
class LanguagePickerPopover : public QFrame {
    Q_OBJECT
public:
    // `preferred`: locale identifiers of the user's languages (empty: the system's).
    LanguagePickerPopover(LanguageTable languages, QString selection, std::function<void(const QString&)> onPick,
                          QWidget* parent = nullptr, QStringList preferred = {});

    QString selection() const { return m_selection; }
    QLineEdit* searchField() const { return m_search; }
    // The codes of the rows shown, top to bottom (a code can appear twice).
    QStringList shownCodes() const;
    // The section titles shown, top to bottom.
    QStringList shownHeaders() const;
    QPushButton* rowFor(const QString& code) const;
    // Opens below `anchor`.
    void popUp(QWidget* anchor);

private:
    void rebuild();
    void pick(const QString& code);
    void addRow(const QString& code, const QString& name);
    void addHeader(const QString& title);
    void addSeparator();

    LanguageTable m_languages;
    QString m_selection;
    std::function<void(const QString&)> m_onPick;
    QStringList m_preferred;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

}  // namespace quillsong
