#pragma once
// The third screen of the first run: it recommends one local whisper model, shows its
// size before anything is fetched, downloads it with progress and a cancel, makes it
// the current model once its file is really there, and leads on to the try-it-out step.
// A failed or cancelled download brings the step back to "Download Model" with a line
// saying what happened.
#include "engines/model_download.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"
#include "ui/onboarding/onboarding_services.h"
#include "ui/onboarding/onboarding_widgets.h"

class QLabel;
class QProgressBar;

namespace quillsong {

class OnboardingModelDownloadView : public OnboardingBackgroundView {
    Q_OBJECT
public:
    static inline const QString recommendedModelName = QStringLiteral("ggml-large-v3-turbo");

    explicit OnboardingModelDownloadView(OnboardingServices services, QWidget* parent = nullptr);

    const LocalModel& turboModel() const { return m_turboModel; }
    bool isDownloading() const { return m_isDownloading; }
    bool isModelSet() const { return m_isModelSet; }
    QString modelButtonTitle() const;
    QString errorText() const;

    void handleModelButton();
    void cancelDownload();

    PillButton* mainButton() const { return m_mainButton; }
    SkipButton* skipButton() const { return m_skipButton; }
    OutlineButton* cancelButton() const { return m_cancelButton; }
    QWidget* progressBlock() const { return m_progressBlock; }
    QProgressBar* progressBar() const { return m_progress; }

    // Lit dots of a 0..1 rating (five dots; dot i is lit when value >= i / 5).
    static int litDots(double value);

Q_SIGNALS:
    void downloadFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend struct DownloadTasks;
    bool isDownloaded() const;
    bool isCurrent() const;
    void checkModelStatus();
    void finishDownload(const DownloadOutcome& outcome, bool modelSet);
    void refresh();

    OnboardingServices m_services;
    LocalModel m_turboModel;
    bool m_isDownloading = false;
    bool m_isModelSet = false;
    bool m_appeared = false;
    QString m_error;
    CancellationToken m_token;

    IconBadge* m_badge = nullptr;
    QWidget* m_progressBlock = nullptr;
    QLabel* m_progressCaption = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_errorLine = nullptr;
    QLabel* m_skipNote = nullptr;
    PillButton* m_mainButton = nullptr;
    SkipButton* m_skipButton = nullptr;
    OutlineButton* m_cancelButton = nullptr;
};

}  // namespace quillsong
