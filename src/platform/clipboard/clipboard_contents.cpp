#include "platform/clipboard/clipboard_contents.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillsong {

QList<ClipboardItem> readClipboardContents(QClipboard::Mode mode) {
    QList<ClipboardItem> items;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode);
    if (!mime) return items;
    const QStringList formats = mime->formats();
    for (const QString& format : formats) {
        // Qt's in-process image form duplicates the real image/* formats.
        if (format.startsWith(QLatin1String("application/x-qt-image"))) continue;
        const QByteArray data = mime->data(format);
        if (data.isNull()) continue;
        items.append({format, data});
    }
    return items;
}

QMimeData* mimeDataFor(const QList<ClipboardItem>& items) {
    auto* mime = new QMimeData();
    for (const ClipboardItem& item : items) mime->setData(item.format, item.data);
    return mime;
}

QVariant ServedMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (onServed) onServed(mimeType);
    return QMimeData::retrieveData(mimeType, type);
}

}  // namespace quillsong
