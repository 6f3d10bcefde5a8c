#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quillsong {

enum class BrowserType {
    safari,
    arc,
    chrome,
    edge,
    firefox,
    brave,
    opera,
    vivaldi,
    orion,
    zen,
    yandex,
    librewolf,
    chromium
};

struct BrowserInfo {
    BrowserType type;
    QString displayName;
    // The names its windows go by: desktop-file ids of its packages and Flatpak, and
    // WM_CLASS names (compared without regard to case).
    QStringList applicationIds;
};

// Every browser of the table, in order.
const QList<BrowserInfo>& browserTable();
const BrowserInfo& browserInfo(BrowserType type);
// The browsers whose address is read when a recording starts, in the order they are
// compared with the frontmost application. The Firefox family is among them: its address
// bar is read over AT-SPI like the Chromium family's.
const QList<BrowserType>& browserDetectionList();
// The first browser of the detection list that goes by this application id.
std::optional<BrowserType> detectedBrowser(const QString& applicationId);

enum class BrowserURLError { scriptNotFound, executionFailed, browserNotRunning, noActiveWindow, noActiveTab };
QString describe(BrowserURLError error);

// Reads the address of the current tab from the browser's address entry over AT-SPI
// (no script runs). Log category "browser.detection".
class BrowserURLService {
public:
    virtual ~BrowserURLService() = default;

    // The trimmed address shown in the active window of the browser process
    // `processId`, or why there is none.
    virtual std::variant<QString, BrowserURLError> getCurrentURL(BrowserType browser, qint64 processId);
};

}  // namespace quillsong
