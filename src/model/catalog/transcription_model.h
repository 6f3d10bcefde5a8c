#pragma once
#include "model/model_provider.h"

#include <QJsonObject>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace quillsong {

// Language code to English language name; "auto" ("Auto-detect") stands for detection.
using LanguageTable = QMap<QString, QString>;

// A whisper model file that can be downloaded.
struct LocalModel {
    QUuid id = QUuid::createUuid();
    QString name;  // the file's base name, such as "ggml-base.en"
    QString displayName;
    QString size;  // the download size as shown, such as "142 MB"
    LanguageTable supportedLanguages;
    QString description;
    double speed = 0;     // 0..1, 1 fastest
    double accuracy = 0;  // 0..1
    double ramUsage = 0;  // approximate memory need of the loaded model, in GB
    ModelProvider provider = ModelProvider::local;

    bool isMultilingualModel() const { return supportedLanguages.size() > 1; }
    // The model file in the public whisper.cpp model repository.
    QString downloadURL() const;
    bool operator==(const LocalModel&) const = default;
};

// A whisper model file the user added.
struct ImportedLocalModel {
    QUuid id = QUuid::createUuid();
    QString name;
    QString displayName;
    QString description;
    ModelProvider provider = ModelProvider::local;
    bool isMultilingualModel = true;
    LanguageTable supportedLanguages;

    // The description of a model file with this base name: "Imported local model",
    // multilingual, with the full language table.
    static ImportedLocalModel fromBaseName(const QString& baseName);
    bool operator==(const ImportedLocalModel&) const = default;
};

struct ParakeetModel {
    QUuid id = QUuid::createUuid();
    QString name;
    QString displayName;
    QString description;
    ModelProvider provider = ModelProvider::parakeet;
    QString size;
    double speed = 0;
    double accuracy = 0;
    double ramUsage = 0;
    LanguageTable supportedLanguages;

    bool isMultilingualModel() const { return supportedLanguages.size() > 1; }
    bool operator==(const ParakeetModel&) const = default;
};

// The system speech transcriber (never available on Linux, kept for the catalogue).
struct NativeAppleModel {
    QUuid id = QUuid::createUuid();
    QString name;
    QString displayName;
    QString description;
    ModelProvider provider = ModelProvider::nativeApple;
    bool isMultilingualModel = false;
    LanguageTable supportedLanguages;
    bool operator==(const NativeAppleModel&) const = default;
};

// A model of a hosted speech service.
struct CloudModel {
    QUuid id = QUuid::createUuid();
    QString name;  // the model name sent to the service
    QString displayName;
    QString description;
    ModelProvider provider = ModelProvider::openAI;
    double speed = 0;
    double accuracy = 0;
    double cost = 0;  // 0..1, 1 dearest
    bool isMultilingualModel = false;
    LanguageTable supportedLanguages;
    bool operator==(const CloudModel&) const = default;
};

// A user-defined endpoint speaking the OpenAI transcription protocol. Its API key
// lives in the keychain under the model's id, never in this value.
struct CustomCloudModel {
    QUuid id = QUuid::createUuid();
    QString name;
    QString displayName;
    QString description;
    ModelProvider provider = ModelProvider::custom;
    QString apiEndpoint;  // full URL that receives the audio
    QString modelName;    // the model name sent to the endpoint
    bool isMultilingualModel = false;
    LanguageTable supportedLanguages;

    // Decodes one entry of the stored list. Every field but "apiKey" is required;
    // on failure `error` says which key is missing or mistyped. A non-empty legacy
    // "apiKey" is handed back through `legacyApiKey` (never kept in the value).
    static std::optional<CustomCloudModel> fromJson(const QJsonObject& object, QString* error,
                                                    std::optional<QString>* legacyApiKey = nullptr);
    // The eight keys "id" .. "supportedLanguages"; never "apiKey", never the provider.
    QJsonObject toJson() const;
    bool operator==(const CustomCloudModel&) const = default;
};

// Any transcription model description. Callers read the common properties here and
// switch on provider(); kind-specific fields are reached with as<Kind>().
class TranscriptionModel {
public:
    using Kind =
        std::variant<LocalModel, ImportedLocalModel, ParakeetModel, NativeAppleModel, CloudModel, CustomCloudModel>;

    TranscriptionModel() = default;
    TranscriptionModel(LocalModel m) : m_value(std::move(m)) {}
    TranscriptionModel(ImportedLocalModel m) : m_value(std::move(m)) {}
    TranscriptionModel(ParakeetModel m) : m_value(std::move(m)) {}
    TranscriptionModel(NativeAppleModel m) : m_value(std::move(m)) {}
    TranscriptionModel(CloudModel m) : m_value(std::move(m)) {}
    TranscriptionModel(CustomCloudModel m) : m_value(std::move(m)) {}

    QUuid id() const;
    QString name() const;
    QString displayName() const;
    QString description() const;
    ModelProvider provider() const;
    bool isMultilingualModel() const;
    LanguageTable supportedLanguages() const;
    // One of "parakeet-tdt-0.6b-v3", "ggml-large-v3-turbo", "whisper-large-v3-turbo",
    // "voxtral-mini-latest".
    bool isRecommended() const;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&m_value);
    }
    const Kind& value() const { return m_value; }

    bool operator==(const TranscriptionModel&) const = default;

private:
    Kind m_value;
};

// Hashes by id alone: equal values hash alike.
size_t qHash(const TranscriptionModel& model, size_t seed = 0) noexcept;

}  // namespace quillsong

Q_DECLARE_METATYPE(quillsong::TranscriptionModel)
