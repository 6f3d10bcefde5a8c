#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace quillsong {

class ModelFetcher;
class UserDefaults;

// Finds the voice-activity model "ggml-silero-v5.1.2.bin": first among the installed
// resources, then in the models folder. When it is nowhere, one download into the
// models folder is started (from the URL in the setting `VADModelDownloadURL`, else
// the whisper.cpp VAD model repository) and callers run without voice-activity
// detection until the file is there. A downloaded file is used only when it is a VAD model
// file and, when a checksum is pinned, its SHA-256 equals it; one that fails is deleted
// and reported. Its settings come from `defaults`, which outlives it.
class VADModelManager : public QObject {
    Q_OBJECT
public:
    // Downloads over the network (NetworkModelFetcher).
    explicit VADModelManager(UserDefaults& defaults, QObject* parent = nullptr);
    // Downloads through `fetcher`; without one a missing model is reported and not
    // fetched (state failed).
    VADModelManager(std::shared_ptr<ModelFetcher> fetcher, UserDefaults& defaults, QObject* parent = nullptr);
    ~VADModelManager() override;

    static QString modelFileName();  // "ggml-silero-v5.1.2.bin"
    static QUrl defaultDownloadUrl();
    // The SHA-256 (lower-case hex) a download must have: the setting `VADModelSHA256`
    // when set (packagers, tests), else the built-in one when the download comes from
    // the default address. Empty for another address without a pin: then the download
    // is only checked as a VAD model file.
    QByteArray expectedSha256() const;
    static QByteArray builtInSha256();

    enum class State { available, missing, downloading, failed };
    // Where the model stands now, for the settings page.
    State state();
    // Why the last download failed (empty when it did not).
    QString lastError() const { return m_lastError; }
    // Starts a download now, also after a failed one.
    void retryDownload();

    // Whether dictations use the detector now (the setting IsVADEnabled).
    bool detectionEnabled() const;
    // The model's path, or none (then a download is started unless one ran already).
    std::optional<QString> getModelPath();

    // Installed resource folders searched before the models folder. By default the
    // "quillsong" folders of the XDG data directories and share/quillsong next to
    // the executable.
    QStringList resourceDirectories() const;
    void setResourceDirectories(const QStringList& directories);
    // Where a downloaded model goes; AppPaths::whisperModelsDir() by default.
    QString modelsDirectory() const;
    void setModelsDirectory(const QString& directory);
    QUrl downloadUrl() const;

    bool isDownloading() const { return m_downloading; }
    // Allows another download attempt (a failed attempt is not retried otherwise).
    void resetDownloadAttempt() { m_attempted = false; }

Q_SIGNALS:
    void downloadFinished(bool ok);
    void stateChanged();

private:
    std::optional<QString> findModel() const;
    void startDownload();

    UserDefaults& m_defaults;
    QStringList m_resourceDirs;
    QString m_modelsDir;
    bool m_attempted = false;
    bool m_downloading = false;
    QString m_lastError;
    std::shared_ptr<ModelFetcher> m_fetcher;  // none: no downloads
};

}  // namespace quillsong
