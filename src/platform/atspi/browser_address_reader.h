#pragma once
#include <QString>

namespace quillsong {

// Reads the address field of a browser's window through AT-SPI 2: the window of the
// application with the given process id that is active (else its first window), and
// in the browser's own controls (never the page) the entry or combo box named as an
// address or location field, else the first single-line entry or text-holding combo
// box, searched breadth first. Main thread; every call is bounded in time and nodes.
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
