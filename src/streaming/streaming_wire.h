#pragma once
// Pieces shared by the JSON-speaking streaming providers: what one server message
// means for the event stream, JSON and UTF-8 checks, and the socket URL.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillsong::wire {

// What a provider reports for one server message; the provider turns it into the
// matching StreamingTranscriptionEvent.
struct Decoded {
    enum class Kind { partial, committed, serverError };
    Kind kind;
    QString text;  // the transcript, or the server's error message
    bool operator==(const Decoded&) const = default;
};

inline Decoded partial(QString text) { return {Decoded::Kind::partial, std::move(text)}; }
inline Decoded committed(QString text) { return {Decoded::Kind::committed, std::move(text)}; }
inline Decoded serverError(QString text) { return {Decoded::Kind::serverError, std::move(text)}; }

// What a server's first message says about the session.
struct Opening {
    bool sessionStarted = false;
    std::optional<QString> error;  // connect fails with serverError(*error)
};

// The bytes as text when they are valid UTF-8.
std::optional<QString> utf8Text(const QByteArray& bytes);
// A JSON object, or nullopt for anything else (not JSON, an array, a scalar).
std::optional<QJsonObject> parseObject(const QString& text);
QByteArray compact(const QJsonObject& object);
// The member when it is a string.
std::optional<QString> stringMember(const QJsonObject& object, const char* name);

// `base` (scheme ws or wss, host, optional port and path prefix) + `path` + the
// query items in the given order, each percent-encoded as a query component;
// nullopt when that is no usable WebSocket URL.
std::optional<QUrl> socketURL(const QString& base, const QString& path,
                              const QList<QPair<QString, QString>>& query = {});

// A language worth sending: present, not exactly "auto" and not empty.
std::optional<QString> chosenLanguage(const std::optional<QString>& language);

}  // namespace quillsong::wire
