#include "input/clipboard_manager.h"

#include "platform/clipboard/clipboard_contents.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillsong::ClipboardManager {

QList<ClipboardItem> markers(bool transient) {
    QList<ClipboardItem> items;
    const QString source = QGuiApplication::desktopFileName();
    if (!source.isEmpty()) items.append({QStringLiteral("org.nspasteboard.source"), source.toUtf8()});
    if (transient) {
        items.append({QStringLiteral("org.nspasteboard.TransientType"), QByteArray("")});
        items.append({QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")});
    }
    return items;
}

ServedMimeData* writeText(const QString& text, bool transient, QClipboard::Mode mode) {
    auto* mime = new ServedMimeData();
    mime->setText(text);
    for (const ClipboardItem& marker : markers(transient)) mime->setData(marker.format, marker.data);
    QGuiApplication::clipboard()->setMimeData(mime, mode);
    return mime;
}

bool setClipboard(const QString& text, bool transient) {
    writeText(text, transient);
    return true;
}

}  // namespace quillsong::ClipboardManager
