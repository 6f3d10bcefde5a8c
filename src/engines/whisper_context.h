#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "engines/audio_windows.h"
#include "engines/serial_executor.h"
#include "platform/async/cancellation.h"

struct whisper_context;
struct whisper_vad_context;

namespace quillsong {

class UserDefaults;
class VADModelManager;

// The settings a run reads; the caller reads them on its (main) thread for every run.
struct WhisperRunSettings {
    std::optional<QString> language;  // SelectedLanguage; none means "auto"
    bool vadEnabled = false;          // IsVADEnabled
    static WhisperRunSettings fromDefaults(const UserDefaults& defaults);
};

// One loaded whisper model. An actor: every whisper.cpp call for this model runs on
// the context's own thread, one at a time; callers co_await the operations. Hold it
// through a shared_ptr for the whole of a run so nobody frees it underneath.
class WhisperContext {
public:
    ~WhisperContext();

    // Loads a model file; none when it cannot be loaded (logged "Couldn't load model at %s").
    // The voice detector's model is `vadModelPath`, or the one `vad` finds once the
    // model is loaded.
    static QCoro::Task<std::shared_ptr<WhisperContext>> createContext(QString modelPath, VADModelManager& vad);
    static QCoro::Task<std::shared_ptr<WhisperContext>> createContext(QString modelPath,
                                                                      std::optional<QString> vadModelPath);

    // Runs the model over 16 kHz mono samples; true on success. An abort through the
    // token stops the run at the next ggml step and reports false.
    QCoro::Task<bool> fullTranscribe(std::vector<float> samples, CancellationToken token = {},
                                     WhisperRunSettings settings = {});
    // The joined text of the last run's segments (empty when released).
    QCoro::Task<QString> getTranscription();
    // Prompt, run and text in one turn of the executor, so that nothing queued by
    // another caller (a prompt change, a release) can come between them. None when
    // the run failed or the context is released.
    QCoro::Task<std::optional<QString>> transcribe(std::vector<float> samples, std::optional<QString> prompt,
                                                   CancellationToken token = {}, WhisperRunSettings settings = {});
    // A recording file read and transcribed in one turn of the executor (window by
    // window when it is long, see transcribeWindows), so that nothing queued meanwhile
    // (a release) comes between its windows. The file is read on the context's thread.
    QCoro::Task<WindowedTranscript> transcribeFile(QString path, std::optional<QString> prompt,
                                                   WhisperRunSettings settings, CancellationToken token = {});
    QCoro::Task<void> setPrompt(std::optional<QString> prompt);
    QCoro::Task<void> releaseResources();

    QCoro::Task<bool> isLoaded();
    std::optional<QString> vadModelPath() const { return m_vadModelPath; }
    QString modelPath() const { return m_modelPath; }

    // Threads per run: processors - 2 (but 2 on a machine of two or three), at most 8,
    // and no more than the processors that other work, keeping `otherBusy` of them busy,
    // leaves idle (at least 1). ggml's workers wait for each other at every step, so a
    // worker that has to share its processor holds all the others up.
    // When less than two are left idle, the processors are shared out among all the
    // threads ready to run, and a second worker doubles the run's share; but a step
    // only ends when both workers have held a processor, which grows rarer as the
    // queue grows. So two workers while others keep at most kSecondWorkerQueue threads
    // ready to run per processor (`queuePerProcessor`, of the whole machine), one beyond:
    // with two per processor two workers ran up to twice as fast as one, and with four
    // 1.3 to 1.5 times as fast in three runs of four (on 8 and 15 processors); past five
    // one worker is kept, as the waits at the barriers grow with the queue.
    static constexpr double kSecondWorkerQueue = 5;
    static int threadCountFor(int processorCount, double otherBusy = 0, double queuePerProcessor = 0);
    // Caps the thread count of every run (tests and benchmarks); 0 removes the cap.
    static void setMaxThreads(int maxThreads);
    // Threads of one run for the processors this process may use (its affinity and its
    // cgroup's CPU quota), what other work left idle of them since the last reading
    // (a model load at recording start takes one, see noteMachineLoad; without a recent
    // one, the threads ready to run now) and the threads ready to run now, the cap applied.
    static int runThreadCount();
    // Takes a reading of how busy this process's processors are, for the next
    // runThreadCount (the model loads take one).
    static void noteMachineLoad();
    // How often a run was stopped through its token (process-wide).
    static int abortsObserved();
    // How many whisper_full runs have begun in this process (for tests that act mid-run).
    static int runsStarted();
    // How many model files were loaded into a context in this process.
    static int modelsLoaded();

private:
    WhisperContext();
    // Looks the voice detector's model up through `vad` when no path is given (and `vad` still lives).
    static QCoro::Task<std::shared_ptr<WhisperContext>> load(QString modelPath, std::optional<QString> vadModelPath,
                                                             QPointer<VADModelManager> vad);
    // Makes the voice detector from the model at `path`; false when it cannot.
    bool createDetectorOnExecutor(const QString& path);
    bool runOnExecutor(const std::vector<float>& samples, const WhisperRunSettings& settings,
                       const CancellationToken& token);
    // The speech the detector finds in `samples`; none when detection fails.
    std::optional<std::vector<float>> speechOnExecutor(const std::vector<float>& samples);
    QString textOnExecutor() const;
    void freeOnExecutor();

    SerialExecutor m_executor;
    whisper_context* m_context = nullptr;  // executor only
    // The voice detector, on one thread (it is small; more threads only compete with the
    // model's). Executor only.
    whisper_vad_context* m_vad = nullptr;
    bool m_detectorFailed = false;      // made at a run and failed: not tried again. Executor only.
    bool m_lastRunHadNoSpeech = false;  // executor only
    std::optional<QString> m_prompt;    // executor only
    std::optional<QString> m_vadModelPath;
    QString m_modelPath;
};

}  // namespace quillsong
