#pragma once
#include <QString>
#include <QUrl>

namespace quillsong {

// The support request e-mail of the tray's "Help and Support".
namespace SupportEmail {
QString address();  // a build setting: QUILLSONG_SUPPORT_EMAIL
inline const QString subject = QStringLiteral("Quillsong for Linux Support Request");
inline const QString bodyPrefix =
    QStringLiteral("\n\n---\nPlease describe your issue above this line\n---\nSystem Information:\n");
// mailto: URL with the subject and the body (prefix + report). Every query value is
// percent-encoded completely, so a report holding '&', '#', '+' or '=' arrives whole.
QUrl mailtoUrl(const QString& systemInfoReport);
}  // namespace SupportEmail

}  // namespace quillsong
