#include "model/catalog/transcription_model.h"

#include "model/catalog/languages.h"
#include "model/records/transcription.h"

#include <QHash>
#include <QJsonArray>

namespace quillsong {

namespace {
const QString kWhisperModelRepository = QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/");
}

QString LocalModel::downloadURL() const {
    return kWhisperModelRepository + QStringLiteral("resolve/main/") + name + QStringLiteral(".bin");
}

ImportedLocalModel ImportedLocalModel::fromBaseName(const QString& baseName) {
    ImportedLocalModel model;
    model.name = baseName;
    model.displayName = baseName;
    model.description = QStringLiteral("Imported local model");
    model.provider = ModelProvider::local;
    model.isMultilingualModel = true;
    model.supportedLanguages = fullLanguageTable();
    return model;
}

namespace {

// The value at `key` when it has the JSON type `type`; otherwise none and the reason.
std::optional<QJsonValue> require(const QJsonObject& o, const char* key, QJsonValue::Type type, const char* typeName,
                                  QString* error) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.type() == type) return v;
    if (error)
        *error = v.isUndefined()
                     ? QStringLiteral("missing key \"%1\"").arg(QLatin1String(key))
                     : QStringLiteral("key \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(typeName));
    return std::nullopt;
}

bool requireString(const QJsonObject& o, const char* key, QString* out, QString* error) {
    const auto v = require(o, key, QJsonValue::String, "a string", error);
    if (v) *out = v->toString();
    return v.has_value();
}

}  // namespace

std::optional<CustomCloudModel> CustomCloudModel::fromJson(const QJsonObject& o, QString* error,
                                                           std::optional<QString>* legacyApiKey) {
    if (legacyApiKey) legacyApiKey->reset();
    CustomCloudModel m;
    m.provider = ModelProvider::custom;
    QString idText;
    if (!requireString(o, "id", &idText, error)) return std::nullopt;
    m.id = QUuid::fromString(idText);
    if (m.id.isNull()) {
        if (error) *error = QStringLiteral("key \"id\" is not a UUID");
        return std::nullopt;
    }
    if (!requireString(o, "name", &m.name, error) || !requireString(o, "displayName", &m.displayName, error) ||
        !requireString(o, "description", &m.description, error) ||
        !requireString(o, "apiEndpoint", &m.apiEndpoint, error) || !requireString(o, "modelName", &m.modelName, error))
        return std::nullopt;
    const auto multi = require(o, "isMultilingualModel", QJsonValue::Bool, "a boolean", error);
    if (!multi) return std::nullopt;
    m.isMultilingualModel = multi->toBool();
    const auto langs = require(o, "supportedLanguages", QJsonValue::Object, "an object", error);
    if (!langs) return std::nullopt;
    const QJsonObject table = langs->toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it.value().isString()) {
            if (error) *error = QStringLiteral("language \"%1\" has no text name").arg(it.key());
            return std::nullopt;
        }
        m.supportedLanguages.insert(it.key(), it.value().toString());
    }
    const QJsonValue key = o.value(QLatin1String("apiKey"));
    if (!key.isUndefined() && !key.isNull() && !key.isString()) {
        if (error) *error = QStringLiteral("key \"apiKey\" is not a string");
        return std::nullopt;
    }
    if (legacyApiKey && key.isString() && !key.toString().isEmpty()) *legacyApiKey = key.toString();
    return m;
}

QJsonObject CustomCloudModel::toJson() const {
    QJsonObject langs;
    for (auto it = supportedLanguages.begin(); it != supportedLanguages.end(); ++it) langs.insert(it.key(), it.value());
    return QJsonObject{
        {QStringLiteral("id"), canonicalUuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("description"), description},
        {QStringLiteral("apiEndpoint"), apiEndpoint},
        {QStringLiteral("modelName"), modelName},
        {QStringLiteral("isMultilingualModel"), isMultilingualModel},
        {QStringLiteral("supportedLanguages"), langs},
    };
}

QUuid TranscriptionModel::id() const {
    return std::visit([](const auto& m) { return m.id; }, m_value);
}
QString TranscriptionModel::name() const {
    return std::visit([](const auto& m) { return m.name; }, m_value);
}
QString TranscriptionModel::displayName() const {
    return std::visit([](const auto& m) { return m.displayName; }, m_value);
}
QString TranscriptionModel::description() const {
    return std::visit([](const auto& m) { return m.description; }, m_value);
}
ModelProvider TranscriptionModel::provider() const {
    return std::visit([](const auto& m) { return m.provider; }, m_value);
}
LanguageTable TranscriptionModel::supportedLanguages() const {
    return std::visit([](const auto& m) { return m.supportedLanguages; }, m_value);
}

bool TranscriptionModel::isMultilingualModel() const {
    return std::visit(
        [](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, LocalModel> || std::is_same_v<T, ParakeetModel>)
                return m.isMultilingualModel();
            else return m.isMultilingualModel;
        },
        m_value);
}

bool TranscriptionModel::isRecommended() const {
    static const QStringList recommended{QStringLiteral("parakeet-tdt-0.6b-v3"), QStringLiteral("ggml-large-v3-turbo"),
                                         QStringLiteral("whisper-large-v3-turbo"),
                                         QStringLiteral("voxtral-mini-latest")};
    return recommended.contains(name());
}

size_t qHash(const TranscriptionModel& model, size_t seed) noexcept { return qHash(model.id(), seed); }

}  // namespace quillsong
