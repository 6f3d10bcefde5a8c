#include "platform/log/loggable_url.h"

namespace quillsong {

QString loggableURL(const QUrl& url) { return url.scheme() + QStringLiteral("://") + url.host() + url.path(); }

}  // namespace quillsong
