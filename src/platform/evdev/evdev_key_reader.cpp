#include "platform/evdev/evdev_key_reader.h"

#include "platform/async/monotonic_time.h"
#include "platform/log/log.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <libevdev/libevdev.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quillsong {
namespace {
const Log& evdevKeyReaderLog() {
    static const Log log("EvdevKeys");
    return log;
}

bool isKeyboard(libevdev* device) {
    return libevdev_has_event_type(device, EV_KEY) &&
           (libevdev_has_event_code(device, EV_KEY, KEY_A) || libevdev_has_event_code(device, EV_KEY, KEY_LEFTCTRL) ||
            libevdev_has_event_code(device, EV_KEY, KEY_RIGHTALT));
}
}  // namespace

EvdevKeyReader::EvdevKeyReader(QObject* parent) : QObject(parent) {
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &EvdevKeyReader::rescan);
}

EvdevKeyReader::~EvdevKeyReader() {
    for (auto& [fd, stream] : m_streams) {
        stream.notifier.reset();
        ::close(fd);
    }
}

int EvdevKeyReader::openKeyboards(const QString& directory) {
    m_directory = directory;
    if (!m_watcher.directories().contains(directory)) m_watcher.addPath(directory);
    rescan();
    if (m_streams.empty() && m_error.isEmpty()) m_error = QStringLiteral("no keyboard device was found");
    return openCount();
}

void EvdevKeyReader::rescan() {
    // A device node that went away may come back as another device.
    for (auto it = m_paths.begin(); it != m_paths.end();) it = QFile::exists(*it) ? std::next(it) : m_paths.erase(it);
    const QStringList names = QDir(m_directory).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    for (const QString& name : names) {
        const QString path = m_directory + QLatin1Char('/') + name;
        if (!m_paths.contains(path)) openDevice(path);
    }
}

bool EvdevKeyReader::openDevice(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            m_error =
                QStringLiteral("no permission to read the input devices (the user is not in the \"input\" group)");
        return false;
    }
    libevdev* device = nullptr;
    if (libevdev_new_from_fd(fd, &device) < 0) {
        ::close(fd);
        return false;
    }
    const bool keyboard = isKeyboard(device);
    if (keyboard) libevdev_set_clock_id(device, CLOCK_MONOTONIC);
    libevdev_free(device);  // leaves the descriptor open
    if (!keyboard) {
        m_paths.insert(path);  // never asked again
        ::close(fd);
        return false;
    }
    m_paths.insert(path);
    addStream(fd, path);
    m_error.clear();
    return true;
}

void EvdevKeyReader::addStream(int fd, const QString& name) {
    Stream& stream = m_streams[fd];
    stream.fd = fd;
    stream.name = name;
    stream.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(stream.notifier.get(), &QSocketNotifier::activated, this, [this, fd] { readStream(fd); });
}

void EvdevKeyReader::readStream(int fd) {
    const auto it = m_streams.find(fd);
    if (it == m_streams.end()) return;
    Stream& stream = it->second;
    input_event events[64];
    for (;;) {
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) return closeStream(fd);  // unplugged, or the pipe's writer is gone
        QByteArray& bytes = stream.partial;
        bytes.append(reinterpret_cast<const char*>(events), int(n));
        const int whole = int(bytes.size() / int(sizeof(input_event)));
        for (int i = 0; i < whole; ++i) {
            input_event event;
            std::memcpy(&event, bytes.constData() + i * int(sizeof event), sizeof event);
            const double time = double(event.input_event_sec) + double(event.input_event_usec) / 1e6;
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                stream.dropping = true;
            } else if (stream.dropping) {
                if (event.type == EV_SYN && event.code == SYN_REPORT) {
                    stream.dropping = false;
                    resync(stream, time);
                }
            } else if (event.type == EV_KEY && event.value != 2 && m_watched.contains(event.code)) {
                const bool pressed = event.value == 1;
                if (pressed) stream.down.insert(event.code);
                else stream.down.remove(event.code);
                Q_EMIT key(event.code, pressed, time);
            }
        }
        bytes.remove(0, whole * int(sizeof(input_event)));
    }
}

void EvdevKeyReader::resync(Stream& stream, double time) {
    // Events were lost: what the device holds now decides; without a device, every
    // held key counts as released.
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    const bool known = ::ioctl(stream.fd, EVIOCGKEY(sizeof bits), bits) >= 0;
    const QSet<quint32> held = stream.down;
    for (const quint32 code : held) {
        if (known && (bits[code / 8] & (1u << (code % 8)))) continue;
        stream.down.remove(code);
        Q_EMIT key(code, false, time);
    }
}

void EvdevKeyReader::closeStream(int fd) {
    const auto it = m_streams.find(fd);
    if (it == m_streams.end()) return;
    Stream stream = std::move(it->second);
    m_streams.erase(it);
    stream.notifier.reset();
    ::close(fd);
    m_paths.remove(stream.name);
    const double now = monotonicSeconds();
    for (const quint32 code : std::as_const(stream.down)) Q_EMIT key(code, false, now);
    evdevKeyReaderLog().notice(QStringLiteral("An input device went away"));
    Q_EMIT streamClosed(stream.name);
}

}  // namespace quillsong
