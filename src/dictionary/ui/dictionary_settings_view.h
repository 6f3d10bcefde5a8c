#pragma once
#include "dictionary/dictionary_import_export_service.h"
#include "ui/common/card_background.h"

#include <QAbstractButton>
#include <QScrollArea>

#include <memory>

class QToolButton;
class QVBoxLayout;

namespace quillsong {

class DataStore;

class UserDefaults;
class WhisperPrompt;

// The card of one section of the Dictionary page; checked when its section is shown.
class SectionCard : public QAbstractButton {
    Q_OBJECT
public:
    // `symbol` names one of the application's drawn symbols (see `paintPresetIcon`).
    SectionCard(const QString& title, const QString& description, const QString& symbol, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardStyle cardStyle() const;  // selected while its section is shown
    QString m_description;
    QString m_symbol;
};

// The "Dictionary" page of the main window: the word replacement list or the
// vocabulary list, and the import and export of the whole dictionary.
class DictionarySettingsView : public QScrollArea {
    Q_OBJECT
public:
    enum class DictionarySection { replacements, spellings };
    static QString rawValue(DictionarySection section);  // the card title

    // `panels` asks for files and tells outcomes; none: file dialogs and message boxes.
    DictionarySettingsView(DataStore& modelContext, UserDefaults& defaults, WhisperPrompt* whisperPrompt,
                           std::unique_ptr<DictionaryPanels> panels = nullptr, QWidget* parent = nullptr);
    ~DictionarySettingsView() override;

    DictionarySection selectedSection() const { return m_selectedSection; }
    void selectSection(DictionarySection section);
    // The list of the selected section.
    QWidget* sectionList() const { return m_list; }
    void importDictionary();
    void exportDictionary();

private:
    DataStore& m_modelContext;
    UserDefaults& m_defaults;
    WhisperPrompt* m_whisperPrompt;
    std::shared_ptr<DictionaryPanels> m_panels;  // shared with an import under way
    bool m_importing = false;
    DictionarySection m_selectedSection = DictionarySection::replacements;
    SectionCard* m_replacementsCard = nullptr;
    SectionCard* m_spellingsCard = nullptr;
    QVBoxLayout* m_listHolder = nullptr;
    QWidget* m_list = nullptr;
};

}  // namespace quillsong
