#pragma once
#include <QMargins>

#include <optional>

class QWindow;

namespace quillsong {

// The decoration the window manager will put around `window`, asked for before the
// window is mapped (_NET_REQUEST_FRAME_EXTENTS), so that a window can be placed by its
// outer frame on first show. None when not on X11, when the window manager does not
// support the request, or when it does not answer within `timeoutMs`.
std::optional<QMargins> requestFrameExtents(QWindow* window, int timeoutMs = 400);

}  // namespace quillsong
