#pragma once
#include "platform/wayland/focused_window.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillsong {

// sway's IPC socket ($SWAYSOCK; i3-compatible messages).
namespace SwayIpc {
QString socketPath();  // $SWAYSOCK, empty when not under sway
// One request and its JSON answer; empty on any failure.
QByteArray request(quint32 type, const QByteArray& payload = {}, const QString& socket = {});
// The focused window of get_tree; none without sway, or with nothing focused.
std::optional<FocusedWindow> focusedWindow(const QString& socket = {});
}  // namespace SwayIpc

}  // namespace quillsong
