#include "enhancement/selected_text_service.h"

#include "platform/atspi/accessibility_text_reader.h"
#include "platform/x11/active_window.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillsong {

QCoro::Task<std::optional<QString>> SelectedTextService::getSelectedText() {
    if (std::optional<QString> selected = AccessibilityTextReader::readSelectedText()) co_return selected;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // PRIMARY is whatever any application selected last (a password field, another
    // window): it counts only when the focused application holds it.
    X11ActiveWindow probe;
    const std::optional<ActiveWindowInfo> active = probe.query();
    if (clipboard && clipboard->supportsSelection() && active && probe.primarySelectionBelongsTo(active->window)) {
        const QString primary = clipboard->text(QClipboard::Selection);
        if (!primary.isEmpty()) co_return primary;
    }
    co_return std::nullopt;
}

}  // namespace quillsong
