#pragma once
// Blocks of the Settings page with state of their own: the custom start and stop
// sounds, the log export and the AI processing shortcuts.
#include "audio/custom_sound_manager.h"
#include "platform/desktop/file_manager.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace quillsong {

class BusySpinner;
class LogExporter;
class UserDefaults;
namespace audio {
struct AudioServices;
}

class CustomSoundSettingsView : public QWidget {
    Q_OBJECT
public:
    using SoundType = audio::CustomSoundManager::SoundType;
    // Asks for an audio file; empty when the user cancelled.
    using ChooseFile = std::function<QString(QWidget* parent, const QString& title)>;
    static QString chooseAudioFile(QWidget* parent, const QString& title);

    explicit CustomSoundSettingsView(audio::AudioServices& audio, ChooseFile chooseFile = chooseAudioFile,
                                     QWidget* parent = nullptr);

    QString currentSoundText(SoundType type) const;
    QToolButton* testButton(SoundType type) const { return m_rows[int(type)].test; }
    QToolButton* chooseButton(SoundType type) const { return m_rows[int(type)].choose; }
    QToolButton* resetButton(SoundType type) const { return m_rows[int(type)].reset; }
    QMessageBox* errorAlert() const { return m_alert; }

private:
    struct Row {
        QLabel* current = nullptr;
        QToolButton* test = nullptr;
        QToolButton* choose = nullptr;
        QToolButton* reset = nullptr;
    };
    void update();
    void choose(SoundType type);

    audio::AudioServices& m_audio;
    ChooseFile m_chooseFile;
    Row m_rows[2];
    QMessageBox* m_alert = nullptr;
};

class DiagnosticsSettingsView : public QWidget {
    Q_OBJECT
public:
    // Shows the file in the desktop's file manager.
    using RevealFile = std::function<void(const QString& path)>;

    explicit DiagnosticsSettingsView(LogExporter& exporter, RevealFile reveal = showInFileManager,
                                     QWidget* parent = nullptr);

    bool isExportingLogs() const { return m_exporting; }
    std::optional<QString> exportedLogPath() const { return m_exported; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* showButton() const { return m_show; }
    QMessageBox* errorAlert() const { return m_alert; }

private:
    QCoro::Task<void> exportLogs();
    void update();

    LogExporter& m_exporter;
    RevealFile m_reveal;
    bool m_exporting = false;
    std::optional<QString> m_exported;
    BusySpinner* m_progress;
    QPushButton* m_show;
    QLabel* m_check;
    QPushButton* m_export;
    QMessageBox* m_alert = nullptr;
};

// The two shortcuts that steer AI processing while the recorder is visible, and the
// switch of the first one.
class EnhancementShortcutsView : public QWidget {
    Q_OBJECT
public:
    explicit EnhancementShortcutsView(UserDefaults& defaults, QWidget* parent = nullptr);
    QCheckBox* toggle() const { return m_toggle; }

private:
    UserDefaults& m_defaults;
    QCheckBox* m_toggle;
};

}  // namespace quillsong
