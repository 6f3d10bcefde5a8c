#pragma once
// The client of a local Ollama server: connection check, model list, the chosen model
// and one chat completion per enhancement. Main thread.
#include "enhancement/local_ai_error.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillsong {

class UserDefaults;

struct OllamaModelDetails {
    QString format;
    QString family;
    std::optional<QStringList> families;
    QString parameterSize;      // "parameter_size"
    QString quantizationLevel;  // "quantization_level"
    bool operator==(const OllamaModelDetails&) const = default;
};

struct OllamaModel {
    QString name;
    QString modifiedAt;  // "modified_at"
    qint64 size = 0;
    QString digest;
    OllamaModelDetails details;
    bool operator==(const OllamaModel&) const = default;
};

// The models of an `/api/tags` answer. Throws a std::exception when the body is not
// such a list or an entry lacks a field.
QList<OllamaModel> decodeOllamaModelList(const QByteArray& body);

class OllamaService : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultTemperature = 0.3;

    explicit OllamaService(UserDefaults& defaults, QObject* parent = nullptr);

    // "ollamaBaseURL", else the local server; every change is stored.
    QString baseURL() const { return m_baseURL; }
    void setBaseURL(const QString& url);
    // "ollamaSelectedModel", else "llama2"; every change is stored.
    QString selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString& model);

    QList<OllamaModel> availableModels() const { return m_availableModels; }
    bool isConnected() const { return m_isConnected; }
    bool isLoadingModels() const { return m_isLoadingModels; }

    // GET of the base URL; connected exactly when it answers 2xx. Never fails.
    QCoro::Task<void> checkConnection();
    // The OpenAI-style list, else the native one; both failing empties the list. When
    // the chosen model is not listed, the first listed one becomes the choice. Never fails.
    QCoro::Task<void> refreshModels();
    // The model's answer, exactly as received. Throws LocalAIError, or the transport's
    // NetworkTransportError; TranscriptionError::cancelled() when the token fires.
    QCoro::Task<QString> enhance(QString text, std::optional<QString> systemPrompt, CancellationToken token = {});

    // The two list readers behind refreshModels(); they throw on failure.
    QCoro::Task<QList<OllamaModel>> fetchOpenAICompatibleModels();
    QCoro::Task<QList<OllamaModel>> fetchOllamaModels();

Q_SIGNALS:
    void baseURLChanged(const QString& url);
    void selectedModelChanged(const QString& model);
    void availableModelsChanged();
    void isConnectedChanged(bool connected);
    void isLoadingModelsChanged(bool loading);

private:
    void setConnected(bool connected);
    void setLoadingModels(bool loading);

    UserDefaults& m_defaults;
    QString m_baseURL;
    QString m_selectedModel;
    QList<OllamaModel> m_availableModels;
    bool m_isConnected = false;
    bool m_isLoadingModels = false;
};

}  // namespace quillsong
