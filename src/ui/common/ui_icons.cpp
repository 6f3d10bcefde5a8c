#include "ui/common/ui_icons.h"
#include "ui/common/plain_tooltip.h"

#include <QAbstractButton>
#include <QLabel>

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
    }
    return {"", "info"};
}
}  // namespace

QIcon ownIcon(UiSymbol symbol) {
    registerIconResources();
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(namesOf(symbol).resource)));
}

QIcon uiIcon(UiSymbol symbol) {
    const SymbolNames names = namesOf(symbol);
    if (*names.theme) {
        const QIcon themed = QIcon::fromTheme(QLatin1String(names.theme));
        if (!themed.isNull()) return themed;
    }
    return ownIcon(symbol);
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
