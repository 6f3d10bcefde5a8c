#pragma once
#include <QByteArray>
#include <QMetaObject>
#include <QtGlobal>

class QNetworkReply;

namespace quillsong::http {

// Takes a Qt reply's body piece by piece as it arrives, through a bounded read buffer,
// and aborts the reply once more than `maxBytes` came: however the peer frames its
// answer (chunked or with a length), the process holds at most the cap plus one read
// buffer of it. Lives no longer than the reply.
class BoundedReplyBody {
public:
    BoundedReplyBody(QNetworkReply* reply, qint64 maxBytes);
    ~BoundedReplyBody();
    BoundedReplyBody(const BoundedReplyBody&) = delete;
    BoundedReplyBody& operator=(const BoundedReplyBody&) = delete;

    // Once the reply finished: the whole body, or nothing when it was over the cap.
    QByteArray take();
    bool tooLarge() const { return m_tooLarge; }

private:
    void read();

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    bool m_tooLarge = false;
    QMetaObject::Connection m_connection;
};

}  // namespace quillsong::http
