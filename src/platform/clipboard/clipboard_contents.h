#pragma once
#include <QByteArray>
#include <QClipboard>
#include <QList>
#include <QMimeData>
#include <QString>

#include <functional>

namespace quillsong {

// One format of the clipboard and its bytes.
struct ClipboardItem {
    QString format;
    QByteArray data;
};

// Every format the system clipboard (or the X11 PRIMARY selection) offers now, in the
// owner's order; formats whose data cannot be read are skipped.
QList<ClipboardItem> readClipboardContents(QClipboard::Mode mode = QClipboard::Clipboard);
// Mime data holding exactly `items` (a later duplicate format wins).
QMimeData* mimeDataFor(const QList<ClipboardItem>& items);

// Mime data that reports each request another application makes for its data
// (the clipboard owner serves requests through retrieveData).
class ServedMimeData : public QMimeData {
public:
    std::function<void(const QString& format)> onServed;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;
};

}  // namespace quillsong
