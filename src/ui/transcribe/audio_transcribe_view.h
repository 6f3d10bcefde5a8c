#pragma once
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QMimeData;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillsong {

class AudioTranscriptionManager;
class DictationController;

// The "Transcribe Audio" page: the user drops or chooses one audio or video file (or
// opens it with the application), may switch AI processing on and pick a preset, and
// presses "Start"; the shared file transcription manager does the work and this page
// shows its phase, its last result and its error.
class AudioTranscribeView : public QWidget {
    Q_OBJECT
public:
    explicit AudioTranscribeView(DictationController& dictationController, AudioTranscriptionManager& manager,
                                 QWidget* parent = nullptr);
    ~AudioTranscribeView() override;

    std::optional<QUrl> selectedAudioURL() const { return m_selectedAudioURL; }
    bool isAudioFileSelected() const { return m_isAudioFileSelected; }
    bool isDropTargeted() const { return m_isDropTargeted; }

    // A dropped or notified file: taken when it exists and is a supported media file.
    void validateAndSetAudioFile(const QUrl& url);
    // The first item of a drop; false (refused) while a file is selected or a file is
    // being processed.
    bool handleDrop(const QMimeData* data);
    void selectFile();
    void startTranscription();
    void clearSelectedFile();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void showElapsed();
    void refreshResult();
    void refreshError();
    void loadEnhancementSettings();
    void setDropTargeted(bool targeted);

    DictationController& m_dictationController;
    AudioTranscriptionManager& m_manager;
    std::optional<QUrl> m_selectedAudioURL;
    bool m_isAudioFileSelected = false;
    bool m_isDropTargeted = false;
    bool m_optionsShown = false;

    QWidget* m_processing = nullptr;
    QLabel* m_phaseLabel = nullptr;
    QLabel* m_elapsedLabel = nullptr;
    QElapsedTimer m_elapsed;
    QTimer m_elapsedTick;
    QWidget* m_dropZone = nullptr;
    QWidget* m_selected = nullptr;
    QLabel* m_selectedLabel = nullptr;
    QFrame* m_options = nullptr;
    QCheckBox* m_aiToggle = nullptr;
    QWidget* m_presetRow = nullptr;
    QComboBox* m_presetPicker = nullptr;
    QLabel* m_noPresets = nullptr;
    QLabel* m_formats = nullptr;
    QVBoxLayout* m_resultLayout = nullptr;
    QWidget* m_resultDivider = nullptr;
    QWidget* m_result = nullptr;
    QPointer<QMessageBox> m_alert;
};

}  // namespace quillsong
