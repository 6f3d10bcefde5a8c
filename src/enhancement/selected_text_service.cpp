#include "enhancement/selected_text_service.h"

#include "platform/atspi/accessibility_text_reader.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillsong {

QCoro::Task<std::optional<QString>> SelectedTextService::getSelectedText() {
    if (std::optional<QString> selected = AccessibilityTextReader::readSelectedText()) co_return selected;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection()) {
        const QString primary = clipboard->text(QClipboard::Selection);
        if (!primary.isEmpty()) co_return primary;
    }
    co_return std::nullopt;
}

}  // namespace quillsong
