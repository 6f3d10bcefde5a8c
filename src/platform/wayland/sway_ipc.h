#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace quillsong {

// The window with the keyboard focus, as the compositor reports it.
struct FocusedWindow {
    QString appId;        // Wayland app id; empty for an XWayland window
    QString windowClass;  // X11 WM_CLASS class of an XWayland window
    qint64 processId = 0;
    QString title;
};

// sway's IPC socket ($SWAYSOCK; i3-compatible messages).
namespace SwayIpc {
QString socketPath();  // $SWAYSOCK, empty when not under sway
// One request and its JSON answer; empty on any failure.
QByteArray request(quint32 type, const QByteArray& payload = {}, const QString& socket = {});
// The focused window of get_tree; none without sway, or with nothing focused.
std::optional<FocusedWindow> focusedWindow(const QString& socket = {});
}  // namespace SwayIpc

}  // namespace quillsong
