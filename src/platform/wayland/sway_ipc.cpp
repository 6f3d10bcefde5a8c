#include "platform/wayland/sway_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtEndian>

#include <cstring>

namespace quillsong {
namespace {
constexpr char kMagic[] = "i3-ipc";
constexpr int kMagicSize = 6;
constexpr int kHeaderSize = kMagicSize + 8;
constexpr int kTimeoutMs = 2000;
constexpr quint32 kGetTree = 4;

bool readExactly(QLocalSocket& socket, char* out, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kTimeoutMs)) return false;
        const qint64 n = socket.read(out + done, size - done);
        if (n < 0) return false;
        done += n;
    }
    return true;
}

// Depth-first search for the focused leaf among the tree's nodes and floating nodes.
std::optional<QJsonObject> findFocused(const QJsonObject& node) {
    if (node.value(QStringLiteral("focused")).toBool() && node.value(QStringLiteral("nodes")).toArray().isEmpty())
        return node;
    for (const char* key : {"nodes", "floating_nodes"}) {
        const QJsonArray children = node.value(QLatin1String(key)).toArray();
        for (const QJsonValue& child : children)
            if (auto found = findFocused(child.toObject())) return found;
    }
    return std::nullopt;
}
}  // namespace

QString SwayIpc::socketPath() { return qEnvironmentVariable("SWAYSOCK"); }

QByteArray SwayIpc::request(quint32 type, const QByteArray& payload, const QString& socketName) {
    const QString path = socketName.isEmpty() ? socketPath() : socketName;
    if (path.isEmpty()) return {};
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kTimeoutMs)) return {};
    QByteArray message(kMagic, kMagicSize);
    const quint32 header[2] = {quint32(payload.size()), type};  // native byte order
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message.append(payload);
    socket.write(message);
    if (!socket.waitForBytesWritten(kTimeoutMs)) return {};
    char reply[kHeaderSize];
    if (!readExactly(socket, reply, kHeaderSize) || std::memcmp(reply, kMagic, kMagicSize) != 0) return {};
    quint32 fields[2];
    std::memcpy(fields, reply + kMagicSize, sizeof fields);
    if (fields[1] != type || fields[0] > 64u * 1024 * 1024) return {};
    QByteArray body(qsizetype(fields[0]), Qt::Uninitialized);
    if (!readExactly(socket, body.data(), body.size())) return {};
    return body;
}

std::optional<FocusedWindow> SwayIpc::focusedWindow(const QString& socket) {
    const QByteArray tree = request(kGetTree, {}, socket);
    if (tree.isEmpty()) return std::nullopt;
    const std::optional<QJsonObject> node = findFocused(QJsonDocument::fromJson(tree).object());
    if (!node || node->value(QStringLiteral("type")).toString() == QLatin1String("workspace")) return std::nullopt;
    FocusedWindow window;
    window.appId = node->value(QStringLiteral("app_id")).toString();
    window.windowClass =
        node->value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
    window.processId = node->value(QStringLiteral("pid")).toInteger();
    window.title = node->value(QStringLiteral("name")).toString();
    if (window.appId.isEmpty() && window.windowClass.isEmpty()) return std::nullopt;
    return window;
}

}  // namespace quillsong
