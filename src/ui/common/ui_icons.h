#pragma once
// The symbols of the interface (info, add, remove, AI, import, states, arrows, the main
// window's pages). Each is the desktop icon theme's icon where the theme has one, else an
// SVG of our own resources, so no symbol depends on a font that may be missing.
#include <QIcon>
#include <QPixmap>

class QAbstractButton;
class QLabel;

namespace quillsong {

enum class UiSymbol {
    info,
    sparkles,  // AI processing
    add,
    remove,
    close,
    check,
    granted,  // a green tick in a disc
    denied,   // a red cross in a disc
    warning,
    refresh,
    play,
    folder,
    reset,
    up,
    down,
    import,
    copy,
    arrowRight,
    trash,
    pencil,
    share,  // export
    pause,
    search,
    documentSearch,
    sidebarLeft,
    sidebarRight,
    menu,  // a window's application menu
    // The main window's pages, always our own (a branded set that a theme does not mix up).
    waveform,
    clock,
    document,
    chip,
    wand,
    shield,
    microphone,
    book,
    gear,
};

QIcon uiIcon(UiSymbol symbol);
// The icon of our own resources, never the theme's (for tests and fixed artwork).
QIcon ownIcon(UiSymbol symbol);
// `icon` drawn in `color` alone (its shape kept, its colours replaced), `size` pixels square.
QPixmap monochromePixmap(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// A button showing the symbol (text cleared), with `toolTip` (plain text, shown as
// written) as its tooltip and accessible name.
void setSymbol(QAbstractButton* button, UiSymbol symbol, const QString& toolTip = {}, int size = 16);
// A label showing the symbol as a picture of `size` pixels.
void setSymbol(QLabel* label, UiSymbol symbol, int size = 16);

}  // namespace quillsong
