#include "platform/http/bounded_reply_body.h"

#include <QNetworkReply>

#include <utility>

namespace quillsong::http {

namespace {
constexpr qint64 kReadBufferBytes = 64 * 1024;
}

BoundedReplyBody::BoundedReplyBody(QNetworkReply* reply, qint64 maxBytes) : m_reply(reply), m_maxBytes(maxBytes) {
    reply->setReadBufferSize(kReadBufferBytes);
    m_connection = QObject::connect(reply, &QIODevice::readyRead, reply, [this] { read(); });
}

BoundedReplyBody::~BoundedReplyBody() { QObject::disconnect(m_connection); }

void BoundedReplyBody::read() {
    if (m_tooLarge) {
        m_reply->readAll();  // dropped: the reply is being aborted
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    if (m_body.size() + chunk.size() > m_maxBytes) {
        m_tooLarge = true;
        m_body.clear();
        m_body.squeeze();
        m_reply->abort();
        return;
    }
    m_body += chunk;
}

QByteArray BoundedReplyBody::take() {
    if (m_reply->isOpen()) read();
    if (m_tooLarge) return {};
    return std::exchange(m_body, QByteArray());
}

}  // namespace quillsong::http
