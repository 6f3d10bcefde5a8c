#include "ui/common/ui_icons.h"
#include "ui/common/plain_tooltip.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QPainter>

// The resources live in a static library; widgets built without the application (tests,
// tools) register them on first use (outside any namespace, as the macro requires).
static void registerIconResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

namespace quillsong {
namespace {
struct SymbolNames {
    const char* theme;     // freedesktop icon naming, empty when the theme has none
    const char* resource;  // resources/icons/<name>.svg
};

SymbolNames namesOf(UiSymbol symbol) {
    switch (symbol) {
    case UiSymbol::info: return {"dialog-information", "info"};
    case UiSymbol::sparkles: return {"", "sparkles"};
    case UiSymbol::add: return {"list-add", "plus"};
    case UiSymbol::remove: return {"list-remove", "minus"};
    case UiSymbol::close: return {"window-close", "close"};
    case UiSymbol::check: return {"object-select", "check"};
    case UiSymbol::granted: return {"", "check-circle"};
    case UiSymbol::denied: return {"", "cross-circle"};
    case UiSymbol::warning: return {"dialog-warning", "warning"};
    case UiSymbol::refresh: return {"view-refresh", "refresh"};
    case UiSymbol::play: return {"media-playback-start", "play"};
    case UiSymbol::folder: return {"folder-open", "folder"};
    case UiSymbol::reset: return {"edit-undo", "undo"};
    case UiSymbol::up: return {"go-up", "up"};
    case UiSymbol::down: return {"go-down", "down"};
    case UiSymbol::import: return {"document-import", "import"};
    case UiSymbol::copy: return {"edit-copy", "copy"};
    case UiSymbol::arrowRight: return {"go-next", "arrow-right"};
    case UiSymbol::trash: return {"", "trash"};
    case UiSymbol::pencil: return {"", "pencil"};
    case UiSymbol::share: return {"", "share"};
    case UiSymbol::pause: return {"", "pause"};
    case UiSymbol::search: return {"", "search"};
    case UiSymbol::documentSearch: return {"", "document-search"};
    case UiSymbol::sidebarLeft: return {"", "sidebar-left"};
    case UiSymbol::sidebarRight: return {"", "sidebar-right"};
    case UiSymbol::menu: return {"", "menu"};
    case UiSymbol::waveform: return {"", "waveform"};
    case UiSymbol::clock: return {"", "clock"};
    case UiSymbol::document: return {"", "document"};
    case UiSymbol::chip: return {"", "chip"};
    case UiSymbol::wand: return {"", "wand"};
    case UiSymbol::shield: return {"", "shield"};
    case UiSymbol::microphone: return {"", "microphone"};
    case UiSymbol::book: return {"", "book"};
    case UiSymbol::gear: return {"", "gear"};
    }
    return {"", "info"};
}
}  // namespace

QIcon ownIcon(UiSymbol symbol) {
    // Parsed once: a list of rows asks for the same few symbols again and again. Kept
    // past exit (never destroyed after the icon engine's plugin).
    static auto* icons = new QHash<int, QIcon>;
    auto it = icons->find(int(symbol));
    if (it == icons->end()) {
        registerIconResources();
        const QString file = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(namesOf(symbol).resource));
        it = icons->insert(int(symbol), QIcon(file));
    }
    return *it;
}

QIcon uiIcon(UiSymbol symbol) {
    const SymbolNames names = namesOf(symbol);
    if (*names.theme) {
        const QIcon themed = QIcon::fromTheme(QLatin1String(names.theme));
        if (!themed.isNull()) return themed;
    }
    return ownIcon(symbol);
}

QPixmap monochromePixmap(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio) {
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

void setSymbol(QAbstractButton* button, UiSymbol symbol, const QString& toolTip, int size) {
    button->setText(QString());
    button->setIcon(uiIcon(symbol));
    button->setIconSize(QSize(size, size));
    if (!toolTip.isEmpty()) {
        button->setToolTip(plainToolTip(toolTip));
        button->setAccessibleName(toolTip);
    }
}

void setSymbol(QLabel* label, UiSymbol symbol, int size) {
    label->setText(QString());
    label->setPixmap(uiIcon(symbol).pixmap(size, size));
}

}  // namespace quillsong
