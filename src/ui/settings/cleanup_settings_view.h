#pragma once
// The retention rules of the history: delete transcripts after a retention time, or,
// while that is off, delete the recordings after a number of days; either clean-up
// can also run at once. The deleting belongs to the retention services, reached
// through RetentionCleanup.
#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <functional>

class QComboBox;
class QMessageBox;
class QPushButton;

namespace quillsong {

class ExpandableSettingsRow;
class UserDefaults;

struct AudioCleanupInfo {
    int fileCount = 0;
    qint64 totalSize = 0;
    QVariant transcriptions;  // handed unchanged to the deletion
};
struct AudioCleanupResult {
    int deletedCount = 0;
    int errorCount = 0;
};

// The retention services' operations; a missing one leaves its button out.
struct RetentionCleanup {
    std::function<QCoro::Task<void>()> cleanupOldTranscriptions;
    std::function<QCoro::Task<AudioCleanupInfo>()> analyzeOldAudioFiles;
    std::function<QCoro::Task<AudioCleanupResult>(const AudioCleanupInfo&)> deleteOldAudioFiles;
    std::function<void()> startAudioCleanupTimer;
    std::function<void()> stopAudioCleanupTimer;
};

class AudioCleanupSettingsView : public QWidget {
    Q_OBJECT
public:
    AudioCleanupSettingsView(UserDefaults& defaults, RetentionCleanup cleanup, QWidget* parent = nullptr);

    static const QList<std::pair<QString, int>>& retentionMinuteChoices();
    static const QList<std::pair<QString, int>>& audioRetentionDayChoices();
    static QString analysisMessage(const AudioCleanupInfo& info, qint64 retentionDays);
    static QString resultMessage(const AudioCleanupResult& result);
    static QString byteCount(qint64 bytes);

    ExpandableSettingsRow* transcriptRow() const { return m_transcriptRow; }
    ExpandableSettingsRow* audioRow() const { return m_audioRow; }
    QPushButton* transcriptCleanupButton() const { return m_transcriptButton; }
    QPushButton* audioCleanupButton() const { return m_audioButton; }
    bool isPerformingCleanup() const { return m_performing; }
    QMessageBox* openAlert() const { return m_alert; }

private:
    QCoro::Task<void> runTranscriptCleanup();
    QCoro::Task<void> analyzeAudio();
    QCoro::Task<void> deleteAudio();
    void transcriptCleanupChanged(bool on);
    void setPerforming(bool on);
    QMessageBox* showAlert(const QString& title, const QString& message);

    UserDefaults& m_defaults;
    RetentionCleanup m_cleanup;
    ExpandableSettingsRow* m_transcriptRow;
    ExpandableSettingsRow* m_audioRow;
    QPushButton* m_transcriptButton = nullptr;
    QPushButton* m_audioButton = nullptr;
    bool m_performing = false;
    AudioCleanupInfo m_info;
    QMessageBox* m_alert = nullptr;
};

}  // namespace quillsong
