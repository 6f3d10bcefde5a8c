/*
 * Puts text on the clipboard and lets the button confirm it for a moment.
 */
#include "ui/history/copy_feedback.h"

#include "input/clipboard_manager.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

namespace quillsong {

void copyWithFeedback(const QString& text, QAbstractButton* button) {
    ClipboardManager::setClipboard(text, false);
    if (!button) return;
    // Numbers the copies: after copies at 0 s and 1 s, the first timer finds 2 instead of 1 and
    // leaves the label alone.
    const int serial = button->property("copySerial").toInt() + 1;
    button->setProperty("copySerial", serial);
    button->setText(QStringLiteral("Copied"));
    QPointer<QAbstractButton> guard(button);
    QTimer::singleShot(1500, button, [guard, serial] {
        if (guard && guard->property("copySerial").toInt() == serial) guard->setText(QStringLiteral("Copy"));
    });
}

}  // namespace quillsong
