#pragma once
#include <QIcon>
#include <QString>

namespace quillsong {

// The application's own icon artwork, drawn at every size the desktop asks for.
QIcon quillsongIcon();
// A plain application tile, for applications whose own icon cannot be found.
QIcon genericApplicationIcon();
// The icon a desktop entry's Icon key names (a theme name or an absolute path), else
// the plain application tile.
QIcon desktopEntryIcon(const QString& iconKey);

}  // namespace quillsong
