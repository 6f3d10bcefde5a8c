#include "ui/onboarding/onboarding_model_download_view.h"

#include "engines/local_model_library.h"
#include "model/catalog/predefined_models.h"
#include "ui/onboarding/onboarding_tutorial_view.h"

#include <QFileInfo>

#include <algorithm>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace quillsong {
namespace {

// Five rating dots, the lit ones in the accent.
class RatingDots : public QWidget {
public:
    RatingDots(int lit, QWidget* parent) : QWidget(parent), m_lit(lit) { setFixedSize(5 * 6 + 4 * 4, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 5; ++i) {
            p.setBrush(i < m_lit ? onboardingAccent() : QColor(255, 255, 255, 51));
            p.drawEllipse(QRectF(i * 10.0, 0, 6, 6));
        }
    }

private:
    int m_lit;
};

QWidget* metricColumn(const QString& label, QWidget* value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* caption = onboardingLabel(label, 11, QFont::Normal, 0.7, box);
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    value->setParent(box);
    column->addWidget(value, 0, Qt::AlignHCenter);
    box->setAccessibleName(label);
    return box;
}

// "1.5 GB" -> bytes (decimal units, as the size is shown); 0 when it cannot be read.
double displayedSizeInBytes(const QString& size) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9.]+)\\s*(KB|MB|GB)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(size);
    if (!match.hasMatch()) return 0;
    const double value = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    return value * (unit == QLatin1String("GB") ? 1e9 : unit == QLatin1String("MB") ? 1e6 : 1e3);
}

QString formatBytes(double bytes) {
    if (bytes >= 1e9) return QStringLiteral("%1 GB").arg(bytes / 1e9, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(std::round(bytes / 1e6));
}

}  // namespace

struct DownloadTasks {
    // Not tied to the view: a skip during the download ends onboarding, and the model
    // still becomes current when its file arrives.
    static QCoro::Task<void> download(LocalModelLibrary* models, LocalModel model, CancellationToken token,
                                      QPointer<OnboardingModelDownloadView> view) {
        auto transfer = models->downloadModel(model, token);
        const DownloadOutcome outcome = co_await std::move(transfer);
        bool modelSet = false;
        if (outcome.ok) {
            const bool present = std::any_of(
                models->availableModels().cbegin(), models->availableModels().cend(),
                [&](const WhisperModel& file) { return file.name == model.name && QFileInfo(file.url).isFile(); });
            if (present) {
                for (const TranscriptionModel& candidate : models->allAvailableModels()) {
                    if (candidate.name() != model.name) continue;
                    models->setDefaultTranscriptionModel(candidate);
                    modelSet = true;
                    break;
                }
            }
        }
        if (view) view->finishDownload(outcome, modelSet);
    }
};

OnboardingModelDownloadView::OnboardingModelDownloadView(OnboardingServices services, QWidget* parent)
    : OnboardingBackgroundView(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("onboardingModelDownloadView"));
    for (const TranscriptionModel& model : PredefinedModels::models()) {
        if (model.name() != recommendedModelName) continue;
        if (const auto* local = model.as<LocalModel>()) m_turboModel = *local;
        break;
    }

    const StepColumn step = makeStepColumn(this, QMargins(20, 20, 20, 20), 30, /*horizontalScrolling=*/true);
    QWidget* content = step.content;
    QVBoxLayout* column = step.column;
    column->addStretch();

    m_badge = new IconBadge(content);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    QLabel* title = onboardingLabel(QStringLiteral("Download Transcription Model"), 22, QFont::Bold, 1.0, content);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("modelCard"));
    card->setStyleSheet(
        QStringLiteral("#modelCard { background: rgba(0,0,0,77); border: 1px solid rgba(255,255,255,26);"
                       " border-radius: 16px; }"));
    card->setFixedWidth(400);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(16);
    QLabel* name = onboardingLabel(m_turboModel.displayName, 15, QFont::DemiBold, 1.0, card);
    name->setObjectName(QStringLiteral("modelName"));
    name->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(name);
    const QString languages =
        m_turboModel.supportedLanguages.size() < 2 ? QStringLiteral("English-only") : QStringLiteral("All Languages");
    QLabel* facts =
        onboardingLabel(m_turboModel.size + QStringLiteral(" • ") + languages, 12, QFont::Normal, 0.7, card);
    facts->setObjectName(QStringLiteral("modelFacts"));
    facts->setAlignment(Qt::AlignCenter);
    cardColumn->addWidget(facts);
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26); border: none;"));
    cardColumn->addWidget(divider);
    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(20);
    metrics->addStretch();
    metrics->addWidget(
        metricColumn(QStringLiteral("Speed"), new RatingDots(litDots(m_turboModel.speed), nullptr), card));
    metrics->addWidget(
        metricColumn(QStringLiteral("Accuracy"), new RatingDots(litDots(m_turboModel.accuracy), nullptr), card));
    QLabel* ram = onboardingLabel(QString::asprintf("%.1f GB", m_turboModel.ramUsage), 12, QFont::Bold, 1.0, nullptr);
    ram->setObjectName(QStringLiteral("ramValue"));
    metrics->addWidget(metricColumn(QStringLiteral("RAM"), ram, card));
    metrics->addStretch();
    cardColumn->addLayout(metrics);

    m_progressBlock = new QWidget(card);
    m_progressBlock->setObjectName(QStringLiteral("downloadProgress"));
    auto* progressColumn = new QVBoxLayout(m_progressBlock);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(6);
    m_progressCaption = onboardingLabel(QStringLiteral("Downloading %1 Model").arg(m_turboModel.displayName), 12,
                                        QFont::Normal, 0.85, m_progressBlock);
    progressColumn->addWidget(m_progressCaption);
    m_progress = new QProgressBar(m_progressBlock);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setAccessibleName(QStringLiteral("Download progress"));
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255,255,255,26); border: none; "
                       "border-radius: 3px; } QProgressBar::chunk { background: #0a84ff; "
                       "border-radius: 3px; }"));
    progressColumn->addWidget(m_progress);
    auto* progressRow = new QHBoxLayout;
    m_progressText = onboardingLabel(QString(), 12, QFont::Normal, 0.7, m_progressBlock);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    progressRow->addWidget(m_progressText, 1);
    m_cancelButton = new OutlineButton(QStringLiteral("Cancel Download"), m_progressBlock);
    m_cancelButton->setObjectName(QStringLiteral("cancelDownloadButton"));
    progressRow->addWidget(m_cancelButton);
    progressColumn->addLayout(progressRow);
    cardColumn->addWidget(m_progressBlock);
    column->addWidget(card, 0, Qt::AlignHCenter);

    m_errorLine = onboardingLabel(QString(), 13, QFont::Normal, 0.9, content);
    m_errorLine->setObjectName(QStringLiteral("downloadError"));
    m_errorLine->setAlignment(Qt::AlignCenter);
    m_errorLine->setWordWrap(true);
    QPalette palette = m_errorLine->palette();
    palette.setColor(QPalette::WindowText, QColor(0xff, 0x8a, 0x80));
    m_errorLine->setPalette(palette);
    column->addWidget(m_errorLine);

    const StepButtons stepButtons =
        addStepButtons(column, content, QStringLiteral("modelButton"), QStringLiteral("skipModelButton"));
    m_mainButton = stepButtons.main;
    m_skipButton = stepButtons.skip;
    // The practice dictation needs a model: skipping this step skips it too.
    m_skipNote = onboardingLabel(QStringLiteral("Skipping also skips the practice dictation, which needs a model. "
                                                "You can download one later on the Transcription page."),
                                 12, QFont::Normal, 0.6, content);
    m_skipNote->setObjectName(QStringLiteral("skipModelNote"));
    m_skipNote->setAlignment(Qt::AlignCenter);
    m_skipNote->setWordWrap(true);
    m_skipNote->setMaximumWidth(420);
    // Centred by stretches, not by an alignment: an aligned item's height is asked for
    // the column's width, and the narrower note would lose its second line.
    auto* skipNoteRow = new QHBoxLayout;
    skipNoteRow->addStretch();
    skipNoteRow->addWidget(m_skipNote, 1);
    skipNoteRow->addStretch();
    column->addLayout(skipNoteRow);
    column->addStretch();

    connect(m_mainButton, &QPushButton::clicked, this, &OnboardingModelDownloadView::handleModelButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &OnboardingModelDownloadView::cancelDownload);
    connect(m_skipButton, &QPushButton::clicked, this, [this] {
        if (m_services.complete) m_services.complete();
    });
    LocalModelLibrary& models = *m_services.models;
    connect(&models, &LocalModelLibrary::downloadProgressChanged, this, &OnboardingModelDownloadView::refresh);
    connect(&models, &LocalModelLibrary::availableModelsChanged, this, &OnboardingModelDownloadView::refresh);
    refresh();
}

int OnboardingModelDownloadView::litDots(double value) {
    int lit = 0;
    for (int i = 0; i < 5; ++i)
        if (value >= i / 5.0) lit = i + 1;
    return lit;
}

void OnboardingModelDownloadView::showEvent(QShowEvent* event) {
    OnboardingBackgroundView::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    checkModelStatus();
    m_mainButton->setFocus();
}

bool OnboardingModelDownloadView::isDownloaded() const {
    const auto& files = m_services.models->availableModels();
    return std::any_of(files.cbegin(), files.cend(),
                       [&](const WhisperModel& file) { return file.name == m_turboModel.name; });
}

bool OnboardingModelDownloadView::isCurrent() const {
    const auto& current = m_services.models->currentTranscriptionModel();
    return current && current->name() == m_turboModel.name;
}

void OnboardingModelDownloadView::checkModelStatus() {
    if (!isDownloaded()) return;
    m_isModelSet = isCurrent();
    refresh();
}

QString OnboardingModelDownloadView::modelButtonTitle() const {
    if (m_isModelSet) return QStringLiteral("Continue");
    if (m_isDownloading) return QStringLiteral("Downloading...");
    if (isDownloaded()) return QStringLiteral("Set as Default");
    return QStringLiteral("Download Model");
}

QString OnboardingModelDownloadView::errorText() const { return m_error; }

void OnboardingModelDownloadView::handleModelButton() {
    if (m_isModelSet) {
        presentOver(new OnboardingTutorialView(m_services));
        m_mainButton->setEnabled(false);
        return;
    }
    if (m_isDownloading) return;
    if (!isDownloaded()) {
        m_isDownloading = true;
        m_error.clear();
        m_token = CancellationToken();
        refresh();
        DownloadTasks::download(m_services.models, m_turboModel, m_token, QPointer(this));
        return;
    }
    for (const TranscriptionModel& model : m_services.models->allAvailableModels()) {
        if (model.name() != m_turboModel.name) continue;
        m_services.models->setDefaultTranscriptionModel(model);
        m_isModelSet = true;
        break;
    }
    refresh();
}

void OnboardingModelDownloadView::cancelDownload() {
    if (m_isDownloading) m_token.cancel();
}

void OnboardingModelDownloadView::finishDownload(const DownloadOutcome& outcome, bool modelSet) {
    m_isDownloading = false;
    m_isModelSet = modelSet;
    if (modelSet) m_error.clear();
    else if (outcome.cancelled) m_error = QStringLiteral("Download cancelled.");
    else if (outcome.ok) m_error = QStringLiteral("The model file is not in place after the download. Try again.");
    else m_error = QStringLiteral("The download failed: %1. Try again, or skip for now.").arg(outcome.error);
    refresh();
    m_mainButton->setFocus();
    Q_EMIT downloadFinished(modelSet);
}

void OnboardingModelDownloadView::refresh() {
    m_badge->setIcon(m_isModelSet ? QStringLiteral("seal-check") : QStringLiteral("waveform"), m_isModelSet ? 50 : 40);
    m_mainButton->setText(modelButtonTitle());
    m_mainButton->setAccessibleName(m_mainButton->text());
    m_mainButton->setEnabled(!m_isDownloading);
    m_skipButton->setVisible(!m_isModelSet);
    m_skipNote->setVisible(!m_isModelSet);
    m_progressBlock->setVisible(m_isDownloading);
    if (m_isDownloading) {
        const double fraction = m_services.models->totalDownloadProgress(m_turboModel.name);
        m_progress->setValue(int(std::round(fraction * 100)));
        const double total = displayedSizeInBytes(m_turboModel.size);
        QString text = QStringLiteral("%1%").arg(int(std::round(fraction * 100)));
        if (total > 0)
            text += QStringLiteral(" · about %1 of %2").arg(formatBytes(fraction * total), m_turboModel.size);
        m_progressText->setText(text);
    }
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    m_mainButton->update();
}

}  // namespace quillsong
