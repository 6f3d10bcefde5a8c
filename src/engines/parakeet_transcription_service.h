#pragma once
#include <QFuture>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "transcription/transcription_service.h"
#include "engines/parakeet_models.h"
#include "engines/serial_executor.h"

namespace quillsong {

class UserDefaults;
class VADModelManager;

inline const QString kParakeetErrorDomain = QStringLiteral("ParakeetError");
enum class ParakeetError { notInitialized = 1, invalidAudio, modelLoadFailed, recognitionFailed };
TranscriptionError toTranscriptionError(ParakeetError error, const QString& detail = {});

// Transcribes with a local Parakeet model through whisper.cpp's Parakeet API.
// Every native call runs on the service's own thread, one at a time. A version's
// weights are read from disk once and shared by concurrent callers; the recogniser
// (decoder state) stays alive between dictations until cleanup(). The voice detector
// (when `IsVADEnabled` in `defaults`) runs on the model `vad` finds; without `vad`
// the whole recording is recognised.
class ParakeetTranscriptionService : public TranscriptionService {
public:
    ParakeetTranscriptionService(const UserDefaults& defaults, VADModelManager* vad);
    ~ParakeetTranscriptionService() override;

    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model,
                                    CancellationToken token = {}) override;
    // Afterwards the recogniser is ready for `version`; throws TranscriptionError.
    QCoro::Task<void> loadModel(ParakeetVersion version);
    struct ModelSet;
    // The weights of `version`, loaded at most once at a time; throws TranscriptionError.
    QCoro::Task<std::shared_ptr<ModelSet>> ensureModelsLoaded(ParakeetVersion version);
    // Releases the recogniser and the voice-activity detector (weights stay cached).
    void cleanup();

    bool hasRecognizer() const { return m_recognizer != nullptr; }
    std::optional<ParakeetVersion> activeVersion() const { return m_activeVersion; }
    std::optional<ParakeetVersion> cachedVersion() const;
    int diskLoadCount() const { return m_diskLoads; }

    // One second of silence is appended when the result stays within 14 s.
    static void padShortAudio(std::vector<float>& samples);

private:
    struct Recognizer;
    struct VadDetector;
    // Lets the last reference to `held` go on the executor.
    void dropOnExecutor(std::shared_ptr<void> held);
    // The voice detector, loaded once; none when its model is unusable.
    QCoro::Task<std::shared_ptr<VadDetector>> voiceDetector();
    // One run over a recording (or a window of a long one) on the executor: its speech
    // when a detector is given and it is long enough, padded when short. None when it
    // failed or was cancelled.
    static std::optional<QString> recognizeOnExecutor(Recognizer& recognizer, VadDetector* vad,
                                                      std::vector<float> samples, const CancellationToken& token);
    struct LoadResult {
        std::shared_ptr<ModelSet> models;
        QString error;
    };

    const UserDefaults& m_defaults;
    QPointer<VADModelManager> m_vadModels;
    std::shared_ptr<Recognizer> m_recognizer;  // asrManager
    std::shared_ptr<VadDetector> m_vad;        // vadManager
    std::optional<ParakeetVersion> m_activeVersion;
    std::shared_ptr<ModelSet> m_cachedModels;
    std::optional<std::pair<ParakeetVersion, QFuture<LoadResult>>> m_loadingTask;
    int m_diskLoads = 0;
    std::unique_ptr<SerialExecutor> m_executor;
};

}  // namespace quillsong
