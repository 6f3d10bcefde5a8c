#include "enhancement/ollama_service.h"

#include "cloud/cloud_http.h"
#include "model/ai_provider.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/numbers/whole_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cstdio>

namespace quillsong {
namespace {

constexpr int kDefaultTimeoutMs = 60000;

// A model list whose JSON lacks a required member or has one of the wrong type.
class ModelListDecodingError : public std::exception {
public:
    explicit ModelListDecodingError(const QString& detail)
        : m_what((QStringLiteral("The data couldn’t be read because it isn’t in the correct format (") + detail +
                  QStringLiteral(")."))
                     .toUtf8()) {}
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// The base URL text followed directly by the path, parsed as a URL; an address
// without scheme or host cannot be reached and counts as unparseable.
std::optional<QUrl> joined(const QString& base, const QString& path) {
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    return url;
}

QUrl requireURL(const QString& base, const QString& path) {
    const std::optional<QUrl> url = joined(base, path);
    if (!url) throw LocalAIError(LocalAIError::Case::invalidURL);
    return *url;
}

QJsonObject decodeObject(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw ModelListDecodingError(error.errorString());
    if (!document.isObject()) throw ModelListDecodingError(QStringLiteral("not an object"));
    return document.object();
}

QString requiredText(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString()) throw ModelListDecodingError(QLatin1String(name));
    return value.toString();
}

QJsonArray requiredArray(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isArray()) throw ModelListDecodingError(QLatin1String(name));
    return value.toArray();
}

QJsonObject requiredObject(const QJsonValue& value, const char* what) {
    if (!value.isObject()) throw ModelListDecodingError(QLatin1String(what));
    return value.toObject();
}

qint64 requiredInt64(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    // Whole numbers in range only; JSON numbers beyond 2^53 lose precision but stay whole.
    const std::optional<qint64> number = value.isDouble() ? wholeNumberAs<qint64>(value.toDouble()) : std::nullopt;
    if (!number) throw ModelListDecodingError(QLatin1String(name));
    return *number;
}

OllamaModel decodeModel(const QJsonObject& object) {
    OllamaModel model;
    model.name = requiredText(object, "name");
    model.modifiedAt = requiredText(object, "modified_at");
    model.size = requiredInt64(object, "size");
    model.digest = requiredText(object, "digest");
    const QJsonObject details = requiredObject(object.value(QLatin1String("details")), "details");
    model.details.format = requiredText(details, "format");
    model.details.family = requiredText(details, "family");
    if (const QJsonValue families = details.value(QLatin1String("families"));
        !families.isUndefined() && !families.isNull()) {
        if (!families.isArray()) throw ModelListDecodingError(QStringLiteral("families"));
        QStringList names;
        for (const QJsonValue& family : families.toArray()) {
            if (!family.isString()) throw ModelListDecodingError(QStringLiteral("families"));
            names.append(family.toString());
        }
        model.details.families = names;
    }
    model.details.parameterSize = requiredText(details, "parameter_size");
    model.details.quantizationLevel = requiredText(details, "quantization_level");
    return model;
}

QString chatContent(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonArray choices = document.object().value(QLatin1String("choices")).toArray();
    if (!document.isObject() || choices.isEmpty() || !choices.first().isObject())
        throw LocalAIError(LocalAIError::Case::invalidResponse);
    const QJsonValue message = choices.first().toObject().value(QLatin1String("message"));
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!message.isObject() || !content.isString()) throw LocalAIError(LocalAIError::Case::invalidResponse);
    return content.toString();
}

}  // namespace

QList<OllamaModel> decodeOllamaModelList(const QByteArray& body) {
    QList<OllamaModel> models;
    for (const QJsonValue& entry : requiredArray(decodeObject(body), "models"))
        models.append(decodeModel(requiredObject(entry, "model")));
    return models;
}

OllamaService::OllamaService(UserDefaults& defaults, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_baseURL(defaults.stringValue(settings::ollamaBaseURL).value_or(kDefaultOllamaBaseURL)),
      m_selectedModel(defaults.stringValue(settings::ollamaSelectedModel).value_or(QStringLiteral("llama2"))) {}

void OllamaService::setBaseURL(const QString& url) {
    m_baseURL = url;
    m_defaults.set(settings::ollamaBaseURL, url);
    Q_EMIT baseURLChanged(url);
}

void OllamaService::setSelectedModel(const QString& model) {
    m_selectedModel = model;
    m_defaults.set(settings::ollamaSelectedModel, model);
    Q_EMIT selectedModelChanged(model);
}

void OllamaService::setConnected(bool connected) {
    if (m_isConnected == connected) return;
    m_isConnected = connected;
    Q_EMIT isConnectedChanged(connected);
}

void OllamaService::setLoadingModels(bool loading) {
    if (m_isLoadingModels == loading) return;
    m_isLoadingModels = loading;
    Q_EMIT isLoadingModelsChanged(loading);
}

QCoro::Task<void> OllamaService::checkConnection() {
    QPointer<OllamaService> self(this);
    const std::optional<QUrl> url = joined(m_baseURL, QString());
    if (!url) {
        setConnected(false);
        co_return;
    }
    bool connected = false;
    try {
        auto sending = cloud::send("GET", cloud::makeRequest(*url, cloud::requestTimeoutMs(kDefaultTimeoutMs)), {}, {});
        const HttpAnswer answer = co_await std::move(sending);
        connected = answer.status != 0 && answer.isSuccess();
    } catch (const std::exception&) {
        connected = false;
    }
    if (self) setConnected(connected);
}

QCoro::Task<QList<OllamaModel>> OllamaService::fetchOpenAICompatibleModels() {
    const QUrl url = requireURL(m_baseURL, QStringLiteral("/v1/models"));
    auto sending = cloud::send("GET", cloud::makeRequest(url, cloud::requestTimeoutMs(kDefaultTimeoutMs)), {}, {});
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status != 200) throw LocalAIError(LocalAIError::Case::invalidResponse);
    QList<OllamaModel> models;
    for (const QJsonValue& entry : requiredArray(decodeObject(answer.body), "data")) {
        OllamaModel model;
        model.name = requiredText(requiredObject(entry, "data entry"), "id");
        models.append(model);
    }
    co_return models;
}

QCoro::Task<QList<OllamaModel>> OllamaService::fetchOllamaModels() {
    const QUrl url = requireURL(m_baseURL, QStringLiteral("/api/tags"));
    auto sending = cloud::send("GET", cloud::makeRequest(url, cloud::requestTimeoutMs(kDefaultTimeoutMs)), {}, {});
    const HttpAnswer answer = co_await std::move(sending);
    co_return decodeOllamaModelList(answer.body);
}

QCoro::Task<void> OllamaService::refreshModels() {
    QPointer<OllamaService> self(this);
    setLoadingModels(true);
    std::optional<QList<OllamaModel>> models;
    try {
        auto fetching = fetchOpenAICompatibleModels();
        models = co_await std::move(fetching);
    } catch (const std::exception&) {}
    if (!self) co_return;
    if (!models) {
        try {
            auto fetching = fetchOllamaModels();
            models = co_await std::move(fetching);
        } catch (const std::exception& error) {
            const QByteArray line = QByteArray("Error fetching models: ") + error.what() + '\n';
            std::fputs(line.constData(), stdout);
            std::fflush(stdout);
        }
        if (!self) co_return;
    }
    m_availableModels = models.value_or(QList<OllamaModel>());
    Q_EMIT availableModelsChanged();
    if (models && !models->isEmpty()) {
        const bool listed = std::any_of(models->begin(), models->end(),
                                        [this](const OllamaModel& m) { return m.name == m_selectedModel; });
        if (!listed) setSelectedModel(models->first().name);
    }
    setLoadingModels(false);
}

QCoro::Task<QString> OllamaService::enhance(QString text, std::optional<QString> systemPrompt,
                                            CancellationToken token) {
    if (!systemPrompt) throw LocalAIError(LocalAIError::Case::invalidRequest);
    const QUrl url = requireURL(m_baseURL, QStringLiteral("/v1/chat/completions"));
    const QJsonObject body{
        {QStringLiteral("model"), m_selectedModel},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), *systemPrompt}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}}},
        {QStringLiteral("temperature"), defaultTemperature},
        {QStringLiteral("stream"), false},
    };
    QNetworkRequest request = cloud::makeRequest(url, cloud::requestTimeoutMs(kDefaultTimeoutMs));
    request.setRawHeader("Content-Type", "application/json");
    auto sending = cloud::send("POST", request, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status == 0) throw LocalAIError(LocalAIError::Case::invalidResponse);
    if (answer.status == 500) throw LocalAIError(LocalAIError::Case::serverError);
    if (answer.status == 404) throw LocalAIError(LocalAIError::Case::modelNotFound);
    if (answer.status != 200) throw LocalAIError(LocalAIError::Case::invalidResponse);
    co_return chatContent(answer.body);
}

}  // namespace quillsong
