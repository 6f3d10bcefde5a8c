#include "input/clipboard_manager.h"

#include "platform/clipboard/clipboard_contents.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillsong::ClipboardManager {

ServedMimeData* writeText(const QString& text, bool transient, QClipboard::Mode mode) {
    auto* mime = new ServedMimeData();
    mime->setText(text);
    const QString source = QGuiApplication::desktopFileName();
    if (!source.isEmpty()) mime->setData(QStringLiteral("org.nspasteboard.source"), source.toUtf8());
    if (transient) {
        mime->setData(QStringLiteral("org.nspasteboard.TransientType"), QByteArray(""));
        mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    QGuiApplication::clipboard()->setMimeData(mime, mode);
    return mime;
}

bool setClipboard(const QString& text, bool transient) {
    writeText(text, transient);
    return true;
}

}  // namespace quillsong::ClipboardManager
