#pragma once
// The light request that proves an API key works: one GET, body ignored, HTTP 200
// means the key is good. Shared by the speech providers' checks and the language-model
// providers' environment-key check.
#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace quillsong {

// How a key travels in its check request.
enum class KeyCredential {
    Bearer,        // "Authorization": "Bearer " + key
    Token,         // "Authorization": "Token " + key
    XiAPIKey,      // "xi-api-key": key
    XGoogAPIKey,   // "x-goog-api-key": key (never in the URL)
    AnthropicKey,  // "x-api-key": key, "anthropic-version": "2023-06-01"
};

struct KeyCheckEndpoint {
    const char* baseURL;  // scheme and host, such as "https://api.groq.com"
    const char* path;
    KeyCredential credential;
    const char* fallbackPath = nullptr;  // asked when `path` answers 404 (an endpoint the provider retired)
    // What the check needs that a key limited to transcription may lack ("the user_read
    // permission"); nullptr when every working key passes the check.
    const char* neededPermission = nullptr;
};

// Where key checks go and how long they wait. The base-URL override replaces scheme,
// host and port of every check (the paths stay), so tests can point them at a local
// server; the time-out applies to a stalled connection (default 10 s).
class KeyCheckSettings {
public:
    static void setBaseURLOverride(const QUrl& base);  // an empty URL removes it
    static QUrl baseURLOverride();
    static void setTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds timeout();
};

// The GET request for the endpoint, or nothing when the key cannot travel in a
// header (control characters) or no valid URL can be formed. `baseURL`, when given,
// stands for the endpoint's own (a provider address the user set), path prefix included.
std::optional<QNetworkRequest> makeKeyCheckRequest(const KeyCheckEndpoint& endpoint, const QString& key,
                                                   const QString& baseURL = {});

struct KeyCheckAnswer {
    bool isHTTP = false;  // an HTTP status line arrived
    int status = 0;       // its status code, else 0
    QString error;        // transport failure, without any URL query
    QByteArray body;      // the start of the body (at most kKeptKeyCheckBodyBytes)
    bool ok() const { return isHTTP && status == 200; }
};
inline constexpr qsizetype kKeptKeyCheckBodyBytes = 16 * 1024;

// Sends the request once on the shared network manager; redirects are not followed,
// so a key is never carried to another address. `limit`, when given, bounds the whole
// exchange (not only a stall): the request is aborted when it runs out.
QCoro::Task<KeyCheckAnswer> sendKeyCheck(QNetworkRequest request,
                                         std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The check of `endpoint` with `key` (at `baseURL` when given, as above): its fallback
// path is asked when the path answers 404. Nothing when the key cannot form a request.
QCoro::Task<std::optional<KeyCheckAnswer>> checkKeyAtEndpoint(KeyCheckEndpoint endpoint, QString key,
                                                              std::optional<std::chrono::milliseconds> limit = {},
                                                              QString baseURL = {});

// The provider knows the key but refused the check only for want of a permission that
// transcription does not need (`endpoint.neededPermission`): 401 or 403 saying so.
bool refusedOnlyForPermission(const KeyCheckEndpoint& endpoint, const KeyCheckAnswer& answer);
// "The key works for transcription; the key check needs <permission>."
QString permissionNote(const KeyCheckEndpoint& endpoint);

// The network manager of the calling thread.
QNetworkAccessManager& sharedNetworkManager();

// Key checks of the speech providers, by the provider's key-store name ("Groq",
// "ElevenLabs", "Deepgram", "Mistral", "Gemini", "Soniox", "OpenAI"); nothing for any
// other name.
std::optional<KeyCheckEndpoint> speechKeyCheckEndpoint(const QString& keyStoreName);

}  // namespace quillsong
