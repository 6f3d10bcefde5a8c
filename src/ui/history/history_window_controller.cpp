#include "ui/history/history_window_controller.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "ui/history/transcription_history_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace quillsong {

HistoryWindowController::HistoryWindowController(UserDefaults& defaults, HistoryActions actions, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_actions(std::move(actions)) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_window && m_window->isVisible()) m_defaults.set(frameKey(), m_window->saveGeometry());
    });
}

HistoryWindowController::~HistoryWindowController() { delete m_window; }

QString HistoryWindowController::frameKey() const { return settings::windowFrame(windowAutosaveName); }

TranscriptionHistoryView* HistoryWindowController::historyView() const {
    return m_window ? m_window->findChild<TranscriptionHistoryView*>() : nullptr;
}

void HistoryWindowController::showHistoryWindow(DataStore& store) {
    if (!m_window) m_window = createHistoryWindow(store);
    if (m_window->isMinimized()) m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QWidget* HistoryWindowController::createHistoryWindow(DataStore& store) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(windowIdentifier);
    window->setWindowTitle(windowTitle);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setMinimumSize(1000, 700);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TranscriptionHistoryView(store, &m_defaults, m_actions, window));
    window->resize(1100, 750);
    window->installEventFilter(this);
    const std::optional<QByteArray> frame = m_defaults.dataValue(frameKey());
    if (!frame || !window->restoreGeometry(*frame)) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect geometry(QPoint(), window->size());
            geometry.moveCenter(screen->availableGeometry().center());
            window->move(geometry.topLeft());
        }
    }
    return window;
}

bool HistoryWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) m_defaults.set(frameKey(), m_window->saveGeometry());
    return QObject::eventFilter(watched, event);
}

}  // namespace quillsong
