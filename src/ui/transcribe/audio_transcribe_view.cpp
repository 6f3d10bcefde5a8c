#include "ui/transcribe/audio_transcribe_view.h"

#include "ui/common/card_background.h"
#include "ui/common/divider.h"
#include "dictation/dictation_controller.h"
#include "file_transcription/audio_transcription_manager.h"
#include "file_transcription/supported_media.h"
#include "platform/notifications/notification_center.h"
#include "ui/transcribe/transcription_result_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace quillsong {

namespace {

// A rounded, dashed drop target; blue while a drag hovers over the page.
class DropZone : public QWidget {
public:
    explicit DropZone(QWidget* parent) : QWidget(parent) {}
    void setTargeted(bool targeted) {
        m_targeted = targeted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = palette().window().color();
        fill.setAlphaF(0.4);
        QColor border = m_targeted ? QColor(Qt::blue) : QColor(Qt::gray);
        if (!m_targeted) border.setAlphaF(0.5);
        QPen pen(border, 2, Qt::CustomDashLine);
        pen.setDashPattern({4, 4});  // dash 8 px at width 2
        p.setPen(pen);
        p.setBrush(fill);
        p.drawRoundedRect(box, 12, 12);
    }

private:
    bool m_targeted = false;
};

QString mediaFileFilter() {
    QStringList globs;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/")) || type.name().startsWith(QLatin1String("video/")))
            globs << type.globPatterns();
    globs.removeDuplicates();
    return QStringLiteral("Audio and video files (%1)").arg(globs.join(u' '));
}

void say(const QString& line) { std::printf("%s\n", qPrintable(line)); }

}  // namespace

AudioTranscribeView::AudioTranscribeView(DictationController& dictationController, AudioTranscriptionManager& manager,
                                         QWidget* parent)
    : QWidget(parent), m_dictationController(dictationController), m_manager(manager) {
    setObjectName(QStringLiteral("audioTranscribeView"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(this);

    // Processing look.
    m_processing = new QWidget(this);
    // Its own height: the page's spare room goes around it, not between the label and
    // its bar (also for the file-selected look below).
    m_processing->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* processing = new QVBoxLayout(m_processing);
    processing->setSpacing(8);
    // The phase, with the busy bar right under it, the time so far and Cancel.
    m_phaseLabel = new QLabel(m_processing);
    m_phaseLabel->setObjectName(QStringLiteral("phaseLabel"));
    QFont headline = m_phaseLabel->font();
    headline.setBold(true);
    m_phaseLabel->setFont(headline);
    processing->addWidget(m_phaseLabel, 0, Qt::AlignCenter);
    auto* spinner = new QProgressBar(m_processing);
    spinner->setObjectName(QStringLiteral("busyBar"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(220);
    processing->addWidget(spinner, 0, Qt::AlignCenter);
    m_elapsedLabel = new QLabel(m_processing);
    m_elapsedLabel->setObjectName(QStringLiteral("elapsedLabel"));
    m_elapsedLabel->setForegroundRole(QPalette::PlaceholderText);
    processing->addWidget(m_elapsedLabel, 0, Qt::AlignCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_processing);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, &m_manager, &AudioTranscriptionManager::cancelProcessing);
    processing->addWidget(cancel, 0, Qt::AlignCenter);
    layout->addWidget(m_processing);
    m_elapsedTick.setSingleShot(true);
    m_elapsedTick.setTimerType(Qt::PreciseTimer);
    connect(&m_elapsedTick, &QTimer::timeout, this, &AudioTranscribeView::showElapsed);
    showElapsed();

    // No-file look: the drop zone.
    auto* zone = new DropZone(this);
    m_dropZone = zone;
    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    m_dropZone->setFixedHeight(200);
    auto* zoneLayout = new QVBoxLayout(m_dropZone);
    zoneLayout->setContentsMargins(32, 32, 32, 32);
    zoneLayout->setSpacing(16);
    auto* icon = new QLabel(m_dropZone);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("document-import")).pixmap(32, 32));
    zoneLayout->addWidget(icon, 0, Qt::AlignCenter);
    auto* dropText = new QLabel(QStringLiteral("Drop audio or video file here"), m_dropZone);
    dropText->setFont(headline);
    zoneLayout->addWidget(dropText, 0, Qt::AlignCenter);
    auto* orText = new QLabel(QStringLiteral("or"), m_dropZone);
    orText->setForegroundRole(QPalette::PlaceholderText);
    zoneLayout->addWidget(orText, 0, Qt::AlignCenter);
    auto* choose = new QPushButton(QStringLiteral("Choose File"), m_dropZone);
    choose->setObjectName(QStringLiteral("chooseFileButton"));
    connect(choose, &QPushButton::clicked, this, &AudioTranscribeView::selectFile);
    zoneLayout->addWidget(choose, 0, Qt::AlignCenter);
    layout->addWidget(m_dropZone);

    // File-selected look.
    m_selected = new QWidget(this);
    m_selected->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* selected = new QVBoxLayout(m_selected);
    selected->setSpacing(16);
    m_selectedLabel = new QLabel(m_selected);
    m_selectedLabel->setObjectName(QStringLiteral("selectedFileLabel"));
    m_selectedLabel->setTextFormat(Qt::PlainText);
    m_selectedLabel->setFont(headline);
    selected->addWidget(m_selectedLabel, 0, Qt::AlignCenter);

    m_options = new CardBackground(CardStyle{false, 16, false}, m_selected);
    m_options->setObjectName(QStringLiteral("aiOptionsRow"));
    auto* options = new QHBoxLayout(m_options);
    options->setContentsMargins(12, 8, 12, 8);
    options->setSpacing(16);
    m_aiToggle = new QCheckBox(QStringLiteral("AI Processing"), m_options);
    m_aiToggle->setObjectName(QStringLiteral("aiProcessingToggle"));
    options->addWidget(m_aiToggle);
    m_presetRow = new QWidget(m_options);
    auto* presetRow = new QHBoxLayout(m_presetRow);
    presetRow->setContentsMargins(0, 0, 0, 0);
    presetRow->setSpacing(8);
    auto* divider = new Divider(Qt::Vertical, m_presetRow);
    divider->setFixedHeight(20);
    presetRow->addWidget(divider);
    presetRow->addWidget(new QLabel(QStringLiteral("Preset:"), m_presetRow));
    m_presetPicker = new QComboBox(m_presetRow);
    m_presetPicker->setObjectName(QStringLiteral("presetPicker"));
    m_presetPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    presetRow->addWidget(m_presetPicker);
    m_noPresets = new QLabel(QStringLiteral("No presets available"), m_presetRow);
    m_noPresets->setObjectName(QStringLiteral("noPresetsLabel"));
    QFont italic = m_noPresets->font();
    italic.setItalic(true);
    m_noPresets->setFont(italic);
    m_noPresets->setForegroundRole(QPalette::PlaceholderText);
    presetRow->addWidget(m_noPresets);
    options->addWidget(m_presetRow);
    options->addStretch();
    selected->addWidget(m_options);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* start = new QPushButton(QStringLiteral("Start"), m_selected);
    start->setObjectName(QStringLiteral("startButton"));
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &AudioTranscribeView::startTranscription);
    auto* different = new QPushButton(QStringLiteral("Choose Different File"), m_selected);
    different->setObjectName(QStringLiteral("chooseDifferentFileButton"));
    connect(different, &QPushButton::clicked, this, &AudioTranscribeView::clearSelectedFile);
    buttons->addWidget(start);
    buttons->addWidget(different);
    buttons->addStretch();
    selected->addLayout(buttons);
    layout->addWidget(m_selected);

    m_formats = new QLabel(
        QStringLiteral("Supported formats: WAV, MP3, M4A, AIFF, MP4, MOV, AAC, FLAC, CAF, AMR, OGG, OPUS, 3GP"), this);
    m_formats->setObjectName(QStringLiteral("supportedFormatsLabel"));
    m_formats->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_formats, 0, Qt::AlignCenter);

    // The rule above the result, shown with it.
    m_resultDivider = new Divider(Qt::Horizontal, this);
    m_resultDivider->hide();
    layout->addSpacing(8);
    layout->addWidget(m_resultDivider);
    layout->addSpacing(8);
    m_resultLayout = new QVBoxLayout;
    layout->addLayout(m_resultLayout, 1);
    layout->addStretch(0);  // the spare room while there is no result

    connect(m_aiToggle, &QCheckBox::toggled, this, [this](bool on) {
        DictationEnhancement* service = m_dictationController.enhancementService();
        if (!service || !m_optionsShown) return;
        service->setEnhancementEnabled(on);
        loadEnhancementSettings();  // switching on may have chosen the first preset
    });
    connect(m_presetPicker, &QComboBox::activated, this, [this](int index) {
        DictationEnhancement* service = m_dictationController.enhancementService();
        const QUuid id = m_presetPicker->itemData(index).toUuid();
        if (service && !id.isNull()) service->setSelectedPresetId(id);
    });
    connect(&m_manager, &AudioTranscriptionManager::isProcessingChanged, this, &AudioTranscribeView::refresh);
    connect(&m_manager, &AudioTranscriptionManager::processingPhaseChanged, this, &AudioTranscribeView::refresh);
    connect(&m_manager, &AudioTranscriptionManager::currentTranscriptionChanged, this,
            &AudioTranscribeView::refreshResult);
    connect(&m_manager, &AudioTranscriptionManager::errorMessageChanged, this, &AudioTranscribeView::refreshError);
    NotificationCenter::defaultCenter().addObserver(Notifications::openFileForTranscription, this,
                                                    [this](const Notification& n) {
                                                        const QVariant url = n.userInfo.value(Notifications::Keys::url);
                                                        if (url.typeId() == QMetaType::QUrl)
                                                            validateAndSetAudioFile(url.toUrl());
                                                    });
    refresh();
    refreshResult();
    refreshError();
}

AudioTranscribeView::~AudioTranscribeView() {
    if (m_alert) m_alert->disconnect(this);
}

void AudioTranscribeView::showElapsed() {
    const qint64 ms = m_elapsed.isValid() ? m_elapsed.elapsed() : 0;
    const qint64 seconds = ms / 1000;
    m_elapsedLabel->setText(
        QStringLiteral("Elapsed %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
    // The next tick just past the next whole second: a fixed 1 s interval drifts and
    // can skip a second or show one twice.
    if (m_elapsed.isValid()) m_elapsedTick.start(int(1000 - ms % 1000) + 5);
}

void AudioTranscribeView::refresh() {
    const bool processing = m_manager.isProcessing();
    // The clock runs while a run is shown (also one started before the page opened).
    if (processing && !m_elapsed.isValid()) {
        m_elapsed.start();
        showElapsed();
    } else if (!processing && m_elapsed.isValid()) {
        m_elapsedTick.stop();
        m_elapsed.invalidate();
        showElapsed();
    }
    m_processing->setVisible(processing);
    m_phaseLabel->setText(AudioTranscriptionManager::displayText(m_manager.processingPhase()));
    m_dropZone->setVisible(!processing && !m_isAudioFileSelected);
    m_selected->setVisible(!processing && m_isAudioFileSelected);
    m_formats->setVisible(!processing);
    m_selectedLabel->setText(QStringLiteral("Audio file selected: ") +
                             (m_selectedAudioURL ? m_selectedAudioURL->fileName() : QString()));
    const bool options = !processing && m_isAudioFileSelected && m_dictationController.enhancementService();
    m_options->setVisible(options);
    if (options && !m_optionsShown) {
        m_optionsShown = true;
        loadEnhancementSettings();  // each time the row comes into view
    }
    m_optionsShown = options;
}

void AudioTranscribeView::loadEnhancementSettings() {
    DictationEnhancement* service = m_dictationController.enhancementService();
    if (!service) return;
    const bool enabled = service->isEnhancementEnabled();
    if (m_aiToggle->isChecked() != enabled) m_aiToggle->setChecked(enabled);  // writes it back, as a change does
    m_presetRow->setVisible(m_aiToggle->isChecked());
    const QList<RewritePreset> presets = service->fetchAllPresets();
    m_presetPicker->clear();
    for (const RewritePreset& preset : presets) m_presetPicker->addItem(preset.name, preset.id);
    m_presetPicker->setVisible(!presets.isEmpty());
    m_noPresets->setVisible(presets.isEmpty());
    if (presets.isEmpty()) return;
    const std::optional<QUuid> chosen = service->selectedPresetId();
    const int at = chosen ? m_presetPicker->findData(*chosen) : -1;
    m_presetPicker->setCurrentIndex(at >= 0 ? at : 0);
}

void AudioTranscribeView::refreshResult() {
    if (m_result) {
        m_resultLayout->removeWidget(m_result);
        delete m_result;
        m_result = nullptr;
    }
    if (const std::optional<Transcription>& result = m_manager.currentTranscription()) {
        m_result = new TranscriptionResultView(*result, this);
        m_resultLayout->addWidget(m_result);
    }
    m_resultDivider->setVisible(m_result != nullptr);
}

void AudioTranscribeView::refreshError() {
    const std::optional<QString>& message = m_manager.errorMessage();
    if (!message) {
        if (m_alert) m_alert->close();
        return;
    }
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), QString(), QMessageBox::Ok, this);
        m_alert->setObjectName(QStringLiteral("errorAlert"));
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_alert, &QMessageBox::finished, this, [this] { m_manager.setErrorMessage(std::nullopt); });
    }
    m_alert->setText(*message);
    m_alert->open();
}

void AudioTranscribeView::validateAndSetAudioFile(const QUrl& url) {
    const QString path = url.toLocalFile();
    say(QStringLiteral("Attempting to validate file: ") + path);
    if (!url.isLocalFile() || !QFileInfo(path).isFile()) {
        say(QStringLiteral("File does not exist at path: ") + path);
        return;
    }
    if (!isSupportedMediaFile(url)) return;  // ignored without a word to the user
    // Only the name and existence are checked here; decoding tells at Start.
    say(QStringLiteral("File accepted by its extension (decoded at Start): ") + url.fileName());
    if (url != m_selectedAudioURL) m_manager.clearResult();  // the last file's result is not this one's
    m_selectedAudioURL = url;
    m_isAudioFileSelected = true;
    refresh();
}

bool AudioTranscribeView::handleDrop(const QMimeData* data) {
    if (m_manager.isProcessing() || m_isAudioFileSelected) return false;
    if (!data) return true;
    std::optional<QUrl> url;
    if (data->hasUrls()) {
        if (!data->urls().isEmpty()) url = data->urls().constFirst();
    } else if (data->hasText()) {
        const QString text = data->text().trimmed().split(u'\n').constFirst().trimmed();
        const QUrl parsed(text);
        if (parsed.isValid() && !parsed.isEmpty()) url = parsed;
    }
    if (url) {
        const QUrl file = *url;
        QMetaObject::invokeMethod(
            this, [this, file] { validateAndSetAudioFile(file); }, Qt::QueuedConnection);
    }
    return true;
}

void AudioTranscribeView::selectFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Choose File"), QString(), mediaFileFilter());
    if (path.isEmpty()) return;
    m_selectedAudioURL = QUrl::fromLocalFile(path);
    m_isAudioFileSelected = true;
    refresh();
}

void AudioTranscribeView::startTranscription() {
    if (!m_selectedAudioURL) return;
    m_manager.startProcessing(m_selectedAudioURL->toLocalFile(), m_dictationController.modelContext(),
                              m_dictationController);
}

void AudioTranscribeView::clearSelectedFile() {
    m_selectedAudioURL.reset();
    m_isAudioFileSelected = false;
    refresh();
}

void AudioTranscribeView::setDropTargeted(bool targeted) {
    m_isDropTargeted = targeted;
    static_cast<DropZone*>(m_dropZone)->setTargeted(targeted);
}

void AudioTranscribeView::dragEnterEvent(QDragEnterEvent* event) {
    if (m_manager.isProcessing() || m_isAudioFileSelected) return event->ignore();
    setDropTargeted(true);
    event->acceptProposedAction();
}

void AudioTranscribeView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void AudioTranscribeView::dropEvent(QDropEvent* event) {
    setDropTargeted(false);
    if (handleDrop(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

}  // namespace quillsong
