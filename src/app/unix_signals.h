#pragma once
#include <QObject>

class QSocketNotifier;

namespace quillsong {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread (self-pipe),
// so that a quit request from outside shuts the application down cleanly.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Catches the signals from now on (first thing in main, before any Qt object): one
    // that comes before the watcher exists waits for it.
    static void installHandlers();
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace quillsong
