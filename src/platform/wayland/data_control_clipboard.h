#pragma once
#include "platform/clipboard/clipboard_contents.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace quillsong {

class WaylandConnection;

enum class WaylandSelection { clipboard, primary };

// The seat's clipboard and primary selection through the wlroots data-control
// protocol: read by any client, set without a focused window. Our offers serve their
// bytes asynchronously and report each request; a selection set by another client
// ends our offer. Main thread only.
class DataControlClipboard : public QObject {
    Q_OBJECT
public:
    explicit DataControlClipboard(WaylandConnection& connection, QObject* parent = nullptr);
    ~DataControlClipboard() override;

    bool isAvailable() const { return m_device != nullptr; }
    bool hasPrimarySelection() const { return m_primaryOffered; }

    // The formats the selection offers now, in its owner's order.
    QStringList formats(WaylandSelection which);
    // Every format of the selection with its bytes; a format whose owner does not
    // deliver within `timeoutMs` (or delivers nothing) is skipped.
    QList<ClipboardItem> read(WaylandSelection which, int timeoutMs = 2000);
    // Makes `items` the selection. Returns the id of our offer; 0 when it failed.
    quint64 offer(const QList<ClipboardItem>& items, WaylandSelection which);
    // Empties the selection (ours or another client's).
    void clear(WaylandSelection which);
    // Whether our offer `id` is still the selection.
    bool isCurrent(quint64 id) const;

Q_SIGNALS:
    // Another client asked our offer `id` for `format`.
    void served(quint64 id, const QString& format);
    // Our offer `id` is no longer the selection.
    void replaced(quint64 id);

private:
    struct Offer {
        zwlr_data_control_offer_v1* offer = nullptr;
        QStringList formats;
    };
    struct Source {
        DataControlClipboard* owner = nullptr;
        quint64 id = 0;
        zwlr_data_control_source_v1* source = nullptr;
        QList<ClipboardItem> items;
        WaylandSelection which = WaylandSelection::clipboard;
    };
    struct Listeners;

    Offer& current(WaylandSelection which) { return which == WaylandSelection::primary ? m_primary : m_clipboard; }
    Source* ownSource(WaylandSelection which) const;
    void takeOffer(WaylandSelection which, zwlr_data_control_offer_v1* offer);
    void dropSource(quint64 id);
    void writeTo(int fd, const QByteArray& data);

    WaylandConnection& m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    bool m_primaryOffered = false;
    QHash<zwlr_data_control_offer_v1*, QStringList> m_pendingOffers;  // introduced, not yet a selection
    Offer m_clipboard;
    Offer m_primary;
    std::map<quint64, std::unique_ptr<Source>> m_sources;
    quint64 m_nextId = 1;
};

}  // namespace quillsong
