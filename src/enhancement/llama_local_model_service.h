#pragma once
// Local language models for AI enhancement: a fixed catalogue of seven 4-bit models,
// downloaded from the model hub as GGUF files, at most one loaded into memory (run by
// llama.cpp), the loaded one remembered across launches. Main thread.
#include "platform/async/cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace quillsong {

class LocalModelContainer;
class UserDefaults;

struct LlamaModelDefinition {
    QString id;
    QString displayName;
    QString description;
    QString repository;  // hub repository id, such as "unsloth/Qwen3-4B-GGUF"
    QString revision;    // "main"
    QString fileName;    // the GGUF file in that repository
    QString diskSize;
    QString ramUsage;
    QString speed;
};

class LocalModelState {
public:
    enum class Kind { notDownloaded, downloading, downloaded, loading, loaded, error };
    static LocalModelState notDownloaded() { return LocalModelState(Kind::notDownloaded); }
    static LocalModelState downloading(double fraction);
    static LocalModelState downloaded() { return LocalModelState(Kind::downloaded); }
    static LocalModelState loading() { return LocalModelState(Kind::loading); }
    static LocalModelState loaded() { return LocalModelState(Kind::loaded); }
    static LocalModelState error(const QString& message);

    Kind kind() const { return m_kind; }
    double fraction() const { return m_fraction; }        // downloading only
    const QString& message() const { return m_message; }  // error only
    // Equal cases, and equal values for the two cases that carry one.
    bool operator==(const LocalModelState& other) const;

private:
    explicit LocalModelState(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    double m_fraction = 0;
    QString m_message;
};

class LlamaLocalModelError : public std::exception {
public:
    enum class Case { generationFailed, modelNotLoaded, modelLoading };
    static LlamaLocalModelError generationFailed(const QString& detail);
    static LlamaLocalModelError modelNotLoaded();
    static LlamaLocalModelError modelLoading();

    Case errorCase() const { return m_case; }
    QString localizedDescription() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    LlamaLocalModelError(Case c, QString description);
    Case m_case;
    QString m_description;
    QByteArray m_what;
};

class LlamaLocalModelService : public QObject {
    Q_OBJECT
public:
    // Models live in `modelsRoot`/<repository id>/.
    LlamaLocalModelService(UserDefaults& defaults, QString modelsRoot, QObject* parent = nullptr);
    ~LlamaLocalModelService() override;

    static const QList<LlamaModelDefinition>& allModels();
    static QString defaultModelsRoot();  // applicationSupport()/huggingface/models

    // A model without an entry counts as notDownloaded.
    LocalModelState state(const QString& modelID) const;
    QHash<QString, LocalModelState> modelStates() const { return m_modelStates; }
    std::optional<QString> activeModelID() const { return m_activeModelID; }
    bool hasModelContainer() const { return m_container != nullptr; }
    bool isDownloadRunning(const QString& modelID) const { return m_downloads.contains(modelID); }
    QString modelDirectory(const LlamaModelDefinition& model) const;

    // The trimmed answer of the loaded model. Throws LlamaLocalModelError, or
    // TranscriptionError::cancelled() when the token fires.
    QCoro::Task<QString> enhanceWithLocalModel(QString systemMessage, QString userMessage,
                                               CancellationToken token = {});
    // Starts a download and returns; ignored for busy or present models and unknown ids.
    void downloadModel(const QString& modelID);
    void cancelDownload(const QString& modelID);
    // Never fails to its caller: the outcome shows in the model's state.
    QCoro::Task<void> loadModel(QString modelID);
    void deleteModel(const QString& modelID);
    // Loads the remembered model when it is on disk and not loaded.
    QCoro::Task<void> restoreActiveModel();

Q_SIGNALS:
    void changed();

private:
    struct Download {
        CancellationToken token;
        quint64 serial = 0;
    };
    const LlamaModelDefinition* definition(const QString& modelID) const;
    void setState(const QString& modelID, const LocalModelState& state);
    QCoro::Task<void> runDownload(LlamaModelDefinition model, Download download);
    QUrl downloadURL(const LlamaModelDefinition& model) const;
    void removeDirectory(const LlamaModelDefinition& model) const;

    UserDefaults& m_defaults;
    QString m_modelsRoot;
    QHash<QString, LocalModelState> m_modelStates;
    std::optional<QString> m_activeModelID;
    std::shared_ptr<LocalModelContainer> m_container;
    QHash<QString, Download> m_downloads;
    quint64 m_nextSerial = 1;
    quint64 m_loadSerial = 0;  // the newest load; older ones keep nothing
};

}  // namespace quillsong
