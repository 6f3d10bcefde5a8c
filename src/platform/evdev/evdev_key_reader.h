#pragma once
#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;

namespace quillsong {

// Key presses and releases read straight from the kernel's input devices
// (/dev/input/event*), for a lone modifier hotkey on any Wayland compositor. Opt-in:
// the user must be in the "input" group. Only the keys asked for with setWatchedKeys
// leave this class (evdev codes, linux/input-event-codes.h); nothing read is logged.
// Keyboards plugged in later are opened as they appear. Main thread.
class EvdevKeyReader : public QObject {
    Q_OBJECT
public:
    explicit EvdevKeyReader(QObject* parent = nullptr);
    ~EvdevKeyReader() override;

    // Opens every keyboard under `directory` and watches it for new ones. Returns how
    // many keyboards are open; error() says why none could be.
    int openKeyboards(const QString& directory = QStringLiteral("/dev/input"));
    // Reads `struct input_event` records from `fd` (a device or a pipe); takes it.
    void addStream(int fd, const QString& name);
    int openCount() const { return int(m_streams.size()); }
    QString error() const { return m_error; }

    void setWatchedKeys(const QSet<quint32>& keys) { m_watched = keys; }
    QSet<quint32> watchedKeys() const { return m_watched; }

Q_SIGNALS:
    // `time`: the event's own monotonic time, in seconds.
    void key(quint32 code, bool pressed, double time);
    // A stream ended (device unplugged, pipe closed).
    void streamClosed(const QString& name);

private:
    struct Stream {
        int fd = -1;
        QString name;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray partial;     // the start of an event the last read cut off
        QSet<quint32> down;     // watched keys held on this stream
        bool dropping = false;  // events were lost: skip to the next report
    };
    void rescan();
    bool openDevice(const QString& path);
    void readStream(int fd);
    void resync(Stream& stream, double time);
    void closeStream(int fd);

    QString m_directory;
    QFileSystemWatcher m_watcher;
    QSet<QString> m_paths;
    std::map<int, Stream> m_streams;
    QSet<quint32> m_watched;
    QString m_error;
};

}  // namespace quillsong
