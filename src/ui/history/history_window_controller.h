#pragma once
#include "ui/history/history_actions.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quillsong {

class DataStore;
class TranscriptionHistoryView;
class UserDefaults;

// Owner of the separate history window: made on first demand, brought back when asked
// again (never a second one), forgotten when closed. Its frame is remembered under
// its autosave name; the first one ever is centred.
class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    static inline const QString windowIdentifier = QStringLiteral("com.quellstone.quillsongmac.historyWindow");
    static inline const QString windowAutosaveName = QStringLiteral("QuillsongHistoryWindowFrame");
    static inline const QString windowTitle = QStringLiteral("Quillsong — History");

    HistoryWindowController(UserDefaults& defaults, HistoryActions actions = {}, QObject* parent = nullptr);
    ~HistoryWindowController() override;

    // Shows the window, creating it with `store` when there is none; an existing
    // window keeps the store it was made with.
    void showHistoryWindow(DataStore& store);
    QWidget* historyWindow() const { return m_window; }
    TranscriptionHistoryView* historyView() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* createHistoryWindow(DataStore& store);
    QString frameKey() const;

    UserDefaults& m_defaults;
    HistoryActions m_actions;
    QPointer<QWidget> m_window;
};

}  // namespace quillsong
