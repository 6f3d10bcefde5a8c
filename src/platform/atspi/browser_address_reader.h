#pragma once
#include <QString>

namespace quillsong {

// Reads the address entry of a browser's window through AT-SPI 2: the window of the
// application with the given process id that is active (else its first window), and
// in it the entry named as an address or location field (else the first single-line
// entry), searched breadth first. Main thread; every call is bounded in time.
namespace BrowserAddressReader {

inline constexpr int kReadBudgetMs = 800;

enum class Status {
    ok,
    accessibilityUnavailable,  // the accessibility bus does not answer
    applicationNotFound,       // no accessible application has this process id
    noWindow,
    noAddressEntry,
};

struct Result {
    Status status = Status::accessibilityUnavailable;
    QString text;  // the entry's text, untrimmed (ok only)
};

Result readAddress(qint64 processId);

}  // namespace BrowserAddressReader
}  // namespace quillsong
