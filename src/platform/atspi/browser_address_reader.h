#pragma once
#include <QString>

namespace quillsong {

// Reads the address field of a browser's window through AT-SPI 2: the window of the
// application with the given process id that is active (else its first window), and
// in it the entry or combo box named as an address or location field (Chromium's
// entry, Firefox's combo box or its editable child), else the first single-line entry
// or text-holding combo box. The browser lists its fields in tree order in one
// collection query, where its own bar comes before the page; without that interface
// the browser's controls are walked breadth first, never entering the page. Main
// thread; every step is bounded in time, nodes and fields.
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
