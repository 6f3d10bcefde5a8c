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
    const auto ids = [](std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* name : names) list << QString::fromLatin1(name);
        return list;
    };
    static const QList<BrowserInfo> table{
        {BrowserType::safari, QStringLiteral("Safari"), {}},
        {BrowserType::arc, QStringLiteral("Arc"), {}},
        {BrowserType::chrome, QStringLiteral("Google Chrome"),
         ids({"google-chrome", "google-chrome-stable", "google-chrome-beta", "google-chrome-unstable",
              "com.google.Chrome"})},
        {BrowserType::edge, QStringLiteral("Microsoft Edge"),
         ids({"microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "microsoft-edge-dev",
              "com.microsoft.Edge"})},
        {BrowserType::firefox, QStringLiteral("Firefox"),
         ids({"firefox", "firefox-esr", "org.mozilla.firefox", "firefox_firefox"})},
        {BrowserType::brave, QStringLiteral("Brave"),
         ids({"brave-browser", "brave-browser-beta", "brave-browser-nightly", "com.brave.Browser"})},
        {BrowserType::opera, QStringLiteral("Opera"), ids({"opera", "opera-beta", "com.opera.Opera"})},
        {BrowserType::vivaldi, QStringLiteral("Vivaldi"), ids({"vivaldi-stable", "vivaldi", "com.vivaldi.Vivaldi"})},
        {BrowserType::orion, QStringLiteral("Orion"), {}},
        {BrowserType::zen, QStringLiteral("Zen Browser"), ids({"zen", "zen-browser", "app.zen_browser.zen"})},
        {BrowserType::yandex, QStringLiteral("Yandex Browser"),
         ids({"yandex-browser", "yandex-browser-stable", "ru.yandex.Browser"})},
        {BrowserType::librewolf, QStringLiteral("LibreWolf"), ids({"librewolf", "io.gitlab.librewolf-community"})},
        {BrowserType::chromium, QStringLiteral("Chromium"),
         ids({"chromium", "chromium-browser", "org.chromium.Chromium", "chromium_chromium"})},
    };
    return table;
}

const BrowserInfo& browserInfo(BrowserType type) { return browserTable().at(int(type)); }

const QList<BrowserType>& browserDetectionList() {
    static const QList<BrowserType> list{
        BrowserType::safari,  BrowserType::arc,     BrowserType::chrome,   BrowserType::edge,   BrowserType::brave,
        BrowserType::opera,   BrowserType::vivaldi, BrowserType::orion,    BrowserType::yandex, BrowserType::chromium,
        BrowserType::firefox, BrowserType::zen,     BrowserType::librewolf};
    return list;
}

std::optional<BrowserType> detectedBrowser(const QString& applicationId) {
    if (applicationId.isEmpty()) return std::nullopt;
    for (BrowserType browser : browserDetectionList())
        if (browserInfo(browser).applicationIds.contains(applicationId, Qt::CaseInsensitive)) return browser;
    return std::nullopt;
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
    urlLog().debug(
        QStringLiteral("✅ Successfully retrieved URL from %1: %2").arg(name, loggableURL(QUrl::fromUserInput(url))));
    return url;
}

}  // namespace quillsong
