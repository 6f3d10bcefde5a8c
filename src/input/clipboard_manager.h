#pragma once
#include <QClipboard>
#include <QList>
#include <QString>

namespace quillsong {

class ServedMimeData;
struct ClipboardItem;

// Writes text to the clipboard with the markers clipboard managers honour:
// "org.nspasteboard.source" (the application's id) always, and while `transient`
// "org.nspasteboard.TransientType" and "x-kde-passwordManagerHint" = "secret",
// so clipboard histories skip a text that is only passing through.
namespace ClipboardManager {
// The markers written with a text (the application's id; while `transient` also the
// transient and password-manager hints).
QList<ClipboardItem> markers(bool transient);
bool setClipboard(const QString& text, bool transient);
// As setClipboard, on the clipboard or on the X11 PRIMARY selection; returns the data
// now on it (owned by the clipboard).
ServedMimeData* writeText(const QString& text, bool transient, QClipboard::Mode mode = QClipboard::Clipboard);
}  // namespace ClipboardManager

}  // namespace quillsong
