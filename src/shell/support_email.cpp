#include "shell/support_email.h"

#ifndef QUILLSONG_SUPPORT_EMAIL
#define QUILLSONG_SUPPORT_EMAIL "support@quellstone.com"
#endif

namespace quillsong::SupportEmail {

QString address() { return QStringLiteral(QUILLSONG_SUPPORT_EMAIL); }

QUrl mailtoUrl(const QString& systemInfoReport) {
    // Only unreserved characters stay as they are; everything else is escaped, in
    // particular the query's own delimiters.
    const QByteArray encodedSubject = QUrl::toPercentEncoding(subject);
    const QByteArray encodedBody = QUrl::toPercentEncoding(bodyPrefix + systemInfoReport);
    const QByteArray text =
        "mailto:" + QUrl::toPercentEncoding(address(), "@") + "?subject=" + encodedSubject + "&body=" + encodedBody;
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

}  // namespace quillsong::SupportEmail
