#pragma once
#include <QIcon>

namespace quillsong {

// The application's own icon artwork, drawn at every size the desktop asks for.
QIcon quillsongIcon();

}  // namespace quillsong
