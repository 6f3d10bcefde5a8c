#include "platform/wayland/data_control_clipboard.h"

#include "platform/log/log.h"
#include "platform/wayland/wayland_connection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quillsong {
namespace {
const Log& dataControlClipboardLog() {
    static const Log log("WaylandClipboard");
    return log;
}

constexpr int kWriteTimeoutMs = 10000;

// Writes one answer into the pipe a reader gave us, as fast as it reads, then closes it.
class PipeWriter : public QObject {
public:
    PipeWriter(int fd, QByteArray data, QObject* parent) : QObject(parent), m_fd(fd), m_data(std::move(data)) {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        if (writeSome()) {
            finish();
            return;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            if (writeSome()) finish();
        });
        QTimer::singleShot(kWriteTimeoutMs, this, [this] { finish(); });
    }
    ~PipeWriter() override {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    // True when everything is written or the reader went away.
    bool writeSome() {
        while (m_written < m_data.size()) {
            const ssize_t n = ::write(m_fd, m_data.constData() + m_written, size_t(m_data.size() - m_written));
            if (n > 0) m_written += n;
            else if (n < 0 && errno == EINTR) continue;
            else return !(n < 0 && errno == EAGAIN);
        }
        return true;
    }
    void finish() {
        if (m_notifier) m_notifier->setEnabled(false);
        ::close(std::exchange(m_fd, -1));
        deleteLater();
    }

    int m_fd;
    QByteArray m_data;
    qsizetype m_written = 0;
    QSocketNotifier* m_notifier = nullptr;
};
}  // namespace

// The protocol's callbacks; `data` is the clipboard (offers, device) or a Source.
struct DataControlClipboard::Listeners {
    static void offerFormat(void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
        auto* self = static_cast<DataControlClipboard*>(data);
        self->m_pendingOffers[offer].append(QString::fromUtf8(mime));
    }
    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static const zwlr_data_control_offer_v1_listener listener = {&offerFormat};
        auto* self = static_cast<DataControlClipboard*>(data);
        self->m_pendingOffers.insert(offer, {});
        zwlr_data_control_offer_v1_add_listener(offer, &listener, self);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlClipboard*>(data)->takeOffer(WaylandSelection::clipboard, offer);
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        auto* self = static_cast<DataControlClipboard*>(data);
        self->m_primaryOffered = true;
        self->takeOffer(WaylandSelection::primary, offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1* device) {
        auto* self = static_cast<DataControlClipboard*>(data);
        dataControlClipboardLog().error(QStringLiteral("The compositor ended our clipboard access"));
        zwlr_data_control_device_v1_destroy(device);
        self->m_device = nullptr;
    }
    static void send(void* data, zwlr_data_control_source_v1*, const char* mime, int32_t fd) {
        auto* source = static_cast<Source*>(data);
        const QString format = QString::fromUtf8(mime);
        QByteArray bytes;
        for (const ClipboardItem& item : source->items)
            if (item.format == format) bytes = item.data;  // a later duplicate wins
        const quint64 id = source->id;
        DataControlClipboard* owner = source->owner;
        owner->writeTo(fd, bytes);
        Q_EMIT owner->served(id, format);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1*) {
        auto* source = static_cast<Source*>(data);
        source->owner->dropSource(source->id);
    }
};

DataControlClipboard::DataControlClipboard(WaylandConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
    // A reader that closes its pipe early must not end the process.
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    if (!connection.isConnected() || !connection.seat()) return;
    m_manager = static_cast<zwlr_data_control_manager_v1*>(connection.bind(&zwlr_data_control_manager_v1_interface, 2));
    if (!m_manager) return;
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, connection.seat());
    // Version 2 carries the primary selection; some compositors (KWin 5.27) announce it
    // only once a client has set one.
    m_primaryOffered = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m_manager)) >= 2;
    static const zwlr_data_control_device_v1_listener listener = {&Listeners::dataOffer, &Listeners::selection,
                                                                  &Listeners::finished, &Listeners::primarySelection};
    zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
    connection.roundtrip();
}

DataControlClipboard::~DataControlClipboard() {
    for (auto& [id, source] : m_sources) zwlr_data_control_source_v1_destroy(source->source);
    for (auto it = m_pendingOffers.cbegin(); it != m_pendingOffers.cend(); ++it)
        if (it.key() != m_clipboard.offer && it.key() != m_primary.offer) zwlr_data_control_offer_v1_destroy(it.key());
    if (m_clipboard.offer) zwlr_data_control_offer_v1_destroy(m_clipboard.offer);
    if (m_primary.offer) zwlr_data_control_offer_v1_destroy(m_primary.offer);
    if (m_device) zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager) zwlr_data_control_manager_v1_destroy(m_manager);
    m_connection.flush();
}

void DataControlClipboard::takeOffer(WaylandSelection which, zwlr_data_control_offer_v1* offer) {
    Offer& slot = current(which);
    if (slot.offer && slot.offer != offer) zwlr_data_control_offer_v1_destroy(slot.offer);
    slot.offer = offer;
    slot.formats = offer ? m_pendingOffers.take(offer) : QStringList();
}

DataControlClipboard::Source* DataControlClipboard::ownSource(WaylandSelection which) const {
    Source* newest = nullptr;
    for (const auto& [id, source] : m_sources)
        if (source->which == which) newest = source.get();
    return newest;
}

bool DataControlClipboard::isCurrent(quint64 id) const {
    const auto it = m_sources.find(id);
    return it != m_sources.end() && ownSource(it->second->which) == it->second.get();
}

QStringList DataControlClipboard::formats(WaylandSelection which) {
    m_connection.roundtrip();
    if (const Source* own = ownSource(which)) {
        QStringList names;
        for (const ClipboardItem& item : own->items) names.append(item.format);
        return names;
    }
    return current(which).formats;
}

QList<ClipboardItem> DataControlClipboard::read(WaylandSelection which, int timeoutMs) {
    if (!m_device) return {};
    m_connection.roundtrip();
    if (const Source* own = ownSource(which)) return own->items;  // reading from ourselves would block
    const Offer& slot = current(which);
    QList<ClipboardItem> items;
    for (const QString& format : slot.formats) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) break;
        zwlr_data_control_offer_v1_receive(slot.offer, format.toUtf8().constData(), fds[1]);
        m_connection.flush();
        ::close(fds[1]);
        QByteArray data;
        bool complete = false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[65536];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) data.append(buffer, n);
            else if (n < 0 && errno == EINTR) continue;
            else {
                complete = n == 0;
                break;
            }
        }
        ::close(fds[0]);
        if (complete) items.append({format, data});
        else
            dataControlClipboardLog().notice(
                QStringLiteral("The clipboard owner did not deliver %1; skipped").arg(format));
    }
    return items;
}

quint64 DataControlClipboard::offer(const QList<ClipboardItem>& items, WaylandSelection which) {
    if (!m_device || (which == WaylandSelection::primary && !m_primaryOffered)) return 0;
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->id = m_nextId++;
    source->items = items;
    source->which = which;
    source->source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    static const zwlr_data_control_source_v1_listener listener = {&Listeners::send, &Listeners::cancelled};
    zwlr_data_control_source_v1_add_listener(source->source, &listener, source.get());
    QStringList offered;
    for (const ClipboardItem& item : items) {
        if (offered.contains(item.format)) continue;
        offered.append(item.format);
        zwlr_data_control_source_v1_offer(source->source, item.format.toUtf8().constData());
    }
    if (which == WaylandSelection::primary) zwlr_data_control_device_v1_set_primary_selection(m_device, source->source);
    else zwlr_data_control_device_v1_set_selection(m_device, source->source);
    const quint64 id = source->id;
    m_sources.emplace(id, std::move(source));
    m_connection.flush();
    return id;
}

void DataControlClipboard::clear(WaylandSelection which) {
    if (!m_device || (which == WaylandSelection::primary && !m_primaryOffered)) return;
    if (which == WaylandSelection::primary) zwlr_data_control_device_v1_set_primary_selection(m_device, nullptr);
    else zwlr_data_control_device_v1_set_selection(m_device, nullptr);
    m_connection.flush();
}

void DataControlClipboard::dropSource(quint64 id) {
    const auto it = m_sources.find(id);
    if (it == m_sources.end()) return;
    zwlr_data_control_source_v1_destroy(it->second->source);
    m_sources.erase(it);
    Q_EMIT replaced(id);
}

void DataControlClipboard::writeTo(int fd, const QByteArray& data) { new PipeWriter(fd, data, this); }

}  // namespace quillsong
