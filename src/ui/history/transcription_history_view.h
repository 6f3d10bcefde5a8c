#pragma once
#include "model/records/transcription.h"
#include "ui/history/history_actions.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillsong {

class DataStore;
class TranscriptionDetailView;
class TranscriptionListItem;
class UserDefaults;

// The history browser: the stored transcriptions that have text, newest first, a page
// at a time, with a search over their texts and their variations; one current entry
// shown in the detail and metadata panes; a checked set for Select All, Export and
// Delete. It follows the store's change signals.
class TranscriptionHistoryView : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

    TranscriptionHistoryView(DataStore& store, UserDefaults* defaults, HistoryActions actions = {},
                             QWidget* parent = nullptr);

    void setSearchText(const QString& text);
    QString searchText() const { return m_searchText; }
    const QList<Transcription>& displayedTranscriptions() const { return m_displayed; }
    bool hasMoreContent() const { return m_hasMoreContent; }
    const std::optional<Transcription>& selectedTranscription() const { return m_selected; }
    QString selectedChipId() const { return m_selectedChipId; }
    // The checked entries, by persistent id.
    const QSet<qint64>& checkedTranscriptions() const { return m_checked; }
    TranscriptionDetailView* detailView() const { return m_detail; }
    QWidget* metadataView() const { return m_metadata; }
    QListWidget* list() const { return m_list; }
    TranscriptionListItem* row(int index) const;

    void loadInitialTranscriptions();
    void loadMoreTranscriptions();
    void selectTranscription(const Transcription& transcription);
    void toggleCheck(const Transcription& transcription);
    void selectAllTranscriptions();
    void deselectAll();
    // Deletes the entries and then their audio files in the recordings folder; posts
    // transcriptionDeleted and reloads the first page.
    void deleteTranscriptions(const QList<Transcription>& transcriptions);
    void deleteSelectedTranscriptions();
    // Copies the current entry's row text.
    void copySelected();

    static QString deleteConfirmationMessage(int count);
    // The alert that says why the last CSV export failed, while it is open.
    QMessageBox* exportErrorAlert() const { return m_exportAlert; }
    // Asked before the checked set is deleted; by default a message box.
    std::function<bool(int count)> confirmDelete;

Q_SIGNALS:
    void listReloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resetPagination();
    void showExportError(const QString& error);
    // Shows `rows` as the list, in the rows there as far as they go.
    void showRows(const QList<Transcription>& rows);
    void addRow(const Transcription& transcription);
    // Takes the row out of the list and keeps its widget for a later page.
    void removeRow(int index);
    TranscriptionListItem* newRow(const Transcription& transcription);
    void showInRow(QListWidgetItem& item, TranscriptionListItem& widget, const Transcription& transcription);
    void showSelection();
    void updateSelectionBar();
    void updateEmptyState();
    void storeChanged();
    void variationsChanged();
    std::optional<QUuid> newestId() const;
    QList<Transcription> fetchPage(const std::optional<Transcription>& after) const;

    DataStore& m_store;
    UserDefaults* m_defaults;
    HistoryActions m_actions;
    QString m_searchText;
    QList<Transcription> m_displayed;
    bool m_hasMoreContent = true;
    bool m_isLoading = false;
    std::optional<Transcription> m_cursor;  // the last row fetched
    std::optional<Transcription> m_selected;
    QString m_selectedChipId = QStringLiteral("original");
    QSet<qint64> m_checked;
    std::optional<QUuid> m_newestId;

    QWidget* m_listPane;
    QWidget* m_metadataPane;
    QWidget* m_listDivider;
    QWidget* m_metadataDivider;
    QLineEdit* m_search;
    QStackedWidget* m_listStack;
    QListWidget* m_list;
    QPushButton* m_loadMore;
    QWidget* m_selectionBar;
    QToolButton* m_selectAll;
    QToolButton* m_deselectAll;
    QToolButton* m_export;
    QToolButton* m_delete;
    QLabel* m_checkedCount;
    QStackedWidget* m_detailStack;
    QWidget* m_detailPlaceholder;
    TranscriptionDetailView* m_detail = nullptr;
    QStackedWidget* m_metadataStack;
    QWidget* m_metadataPlaceholder;
    QWidget* m_metadata = nullptr;
    QPointer<QMessageBox> m_exportAlert;
    // Row widgets the list let go, kept hidden outside the window for the next page.
    std::unique_ptr<QWidget> m_rowShelf;
    QList<TranscriptionListItem*> m_spareRows;
};

}  // namespace quillsong
