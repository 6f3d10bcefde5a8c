#include "power_mode/browser_url_service.h"

#include "platform/atspi/browser_address_reader.h"
#include "platform/log/log.h"
#include "platform/log/loggable_url.h"

namespace quillsong {

namespace {
const Log& urlLog() {
    static const Log log("browser.detection");
    return log;
}
}  // namespace

const QList<BrowserInfo>& browserTable() {
    static const QList<BrowserInfo> table{
        {BrowserType::safari, QStringLiteral("Safari"), {}},
        {BrowserType::arc, QStringLiteral("Arc"), {}},
        {BrowserType::chrome,
         QStringLiteral("Google Chrome"),
         {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")}},
        {BrowserType::edge,
         QStringLiteral("Microsoft Edge"),
         {QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.Edge")}},
        {BrowserType::firefox,
         QStringLiteral("Firefox"),
         {QStringLiteral("firefox"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("firefox-esr"),
          QStringLiteral("org.mozilla.firefox-esr")}},
        {BrowserType::brave,
         QStringLiteral("Brave"),
         {QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser")}},
        {BrowserType::opera, QStringLiteral("Opera"), {QStringLiteral("opera"), QStringLiteral("com.opera.Opera")}},
        {BrowserType::vivaldi,
         QStringLiteral("Vivaldi"),
         {QStringLiteral("vivaldi-stable"), QStringLiteral("com.vivaldi.Vivaldi")}},
        {BrowserType::orion, QStringLiteral("Orion"), {}},
        {BrowserType::zen,
         QStringLiteral("Zen Browser"),
         {QStringLiteral("zen"), QStringLiteral("app.zen_browser.zen")}},
        {BrowserType::yandex,
         QStringLiteral("Yandex Browser"),
         {QStringLiteral("yandex-browser"), QStringLiteral("yandex-browser-stable")}},
        {BrowserType::librewolf,
         QStringLiteral("LibreWolf"),
         {QStringLiteral("librewolf"), QStringLiteral("io.gitlab.librewolf-community")}},
    };
    return table;
}

const BrowserInfo& browserInfo(BrowserType type) { return browserTable().at(int(type)); }

const QList<BrowserType>& browserDetectionList() {
    static const QList<BrowserType> list{BrowserType::safari,  BrowserType::arc,   BrowserType::chrome,
                                         BrowserType::edge,    BrowserType::brave, BrowserType::opera,
                                         BrowserType::vivaldi, BrowserType::orion, BrowserType::yandex,
                                         BrowserType::firefox, BrowserType::zen,   BrowserType::librewolf};
    return list;
}

QString describe(BrowserURLError error) {
    switch (error) {
    case BrowserURLError::scriptNotFound: return QStringLiteral("the address reader is not available");
    case BrowserURLError::executionFailed: return QStringLiteral("the address could not be read");
    case BrowserURLError::browserNotRunning: return QStringLiteral("the browser is not running");
    case BrowserURLError::noActiveWindow: return QStringLiteral("the browser has no window");
    case BrowserURLError::noActiveTab: return QStringLiteral("the browser shows no address");
    }
    return {};
}

std::variant<QString, BrowserURLError> BrowserURLService::getCurrentURL(BrowserType browser, qint64 processId) {
    using BrowserAddressReader::Status;
    const QString name = browserInfo(browser).displayName;
    urlLog().debug(QStringLiteral("🔍 Reading the address entry of %1").arg(name));
    const BrowserAddressReader::Result result = BrowserAddressReader::readAddress(processId);
    switch (result.status) {
    case Status::ok: break;
    case Status::accessibilityUnavailable:
        urlLog().error(QStringLiteral("❌ The accessibility bus does not answer; no address for %1").arg(name));
        return BrowserURLError::scriptNotFound;
    case Status::applicationNotFound:
        urlLog().error(QStringLiteral("❌ Browser not running: %1").arg(name));
        return BrowserURLError::browserNotRunning;
    case Status::noWindow:
    case Status::noAddressEntry:
        urlLog().error(QStringLiteral("❌ No address entry found for %1").arg(name));
        return BrowserURLError::executionFailed;
    }
    const QString url = result.text.trimmed();
    if (url.isEmpty()) {
        urlLog().error(QStringLiteral("❌ Empty address from %1").arg(name));
        return BrowserURLError::executionFailed;
    }
    urlLog().debug(QStringLiteral("✅ Successfully retrieved URL from %1: %2").arg(name, loggableURL(QUrl(url))));
    return url;
}

}  // namespace quillsong
