#include "ui/settings/cleanup_settings_view.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "ui/settings/expandable_settings_row.h"
#include "ui/settings/settings_widgets.h"

#include <QComboBox>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {

bool flag(const UserDefaults& d, const QString& key) {
    const QVariant v = d.object(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}
qint64 number(const UserDefaults& d, const QString& key, qint64 fallback) {
    const QVariant v = d.object(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return v.isValid() && ok ? n : fallback;
}

QComboBox* choicePicker(UserDefaults& d, const QString& key, qint64 fallback,
                        const QList<std::pair<QString, int>>& choices) {
    auto* picker = new QComboBox;
    for (const auto& [label, value] : choices) picker->addItem(label, value);
    auto show = [picker, &d, key, fallback] {
        picker->setCurrentIndex(picker->findData(int(number(d, key, fallback))));
    };
    show();
    QObject::connect(picker, &QComboBox::activated, picker,
                     [picker, &d, key](int i) { d.set(key, picker->itemData(i).toInt()); });
    QObject::connect(&d, &UserDefaults::valueChanged, picker, [show, key](const QString& changed) {
        if (changed == key) show();
    });
    return picker;
}
}  // namespace

const QList<std::pair<QString, int>>& AudioCleanupSettingsView::retentionMinuteChoices() {
    static const QList<std::pair<QString, int>> choices = {{QStringLiteral("Immediately"), 0},
                                                           {QStringLiteral("1 hour"), 60},
                                                           {QStringLiteral("1 day"), 1440},
                                                           {QStringLiteral("3 days"), 4320},
                                                           {QStringLiteral("7 days"), 10080}};
    return choices;
}

const QList<std::pair<QString, int>>& AudioCleanupSettingsView::audioRetentionDayChoices() {
    static const QList<std::pair<QString, int>> choices = {{QStringLiteral("1 day"), 1},
                                                           {QStringLiteral("3 days"), 3},
                                                           {QStringLiteral("7 days"), 7},
                                                           {QStringLiteral("14 days"), 14},
                                                           {QStringLiteral("30 days"), 30}};
    return choices;
}

QString AudioCleanupSettingsView::byteCount(qint64 bytes) {
    // Decimal units as file managers count them, from KB up.
    const double kb = bytes / 1000.0;
    const QLocale locale;
    if (kb < 1000) return locale.toString(qRound(kb)) + QStringLiteral(" KB");
    if (kb < 1000 * 1000) return locale.toString(kb / 1000, 'f', 1) + QStringLiteral(" MB");
    return locale.toString(kb / 1000 / 1000, 'f', 2) + QStringLiteral(" GB");
}

QString AudioCleanupSettingsView::analysisMessage(const AudioCleanupInfo& info, qint64 retentionDays) {
    if (info.fileCount < 1)
        return QStringLiteral("No audio files found older than %1 day%2.")
            .arg(retentionDays)
            .arg(retentionDays >= 2 ? "s" : "");
    return QStringLiteral("This will delete %1 audio files (%2).").arg(info.fileCount).arg(byteCount(info.totalSize));
}

QString AudioCleanupSettingsView::resultMessage(const AudioCleanupResult& result) {
    if (result.errorCount < 1) return QStringLiteral("Deleted %1 audio files.").arg(result.deletedCount);
    return QStringLiteral("Deleted %1 files. Failed: %2.").arg(result.deletedCount).arg(result.errorCount);
}

AudioCleanupSettingsView::AudioCleanupSettingsView(UserDefaults& defaults, RetentionCleanup cleanup, QWidget* parent)
    : QWidget(parent), m_defaults(defaults), m_cleanup(std::move(cleanup)) {
    setObjectName(QStringLiteral("cleanupSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    UserDefaults* d = &m_defaults;

    m_transcriptRow = new ExpandableSettingsRow(
        QStringLiteral("Auto-delete Transcripts"), [d] { return flag(*d, settings::isTranscriptionCleanupEnabled); },
        [d](bool on) { d->set(settings::isTranscriptionCleanupEnabled, on); },
        QStringLiteral("Automatically delete transcript history based on the retention period you set."), std::nullopt,
        this);
    m_transcriptRow->contentLayout()->addWidget(
        labelledRow(QStringLiteral("Delete After"),
                    choicePicker(m_defaults, settings::transcriptionRetentionMinutes, 1440, retentionMinuteChoices()),
                    m_transcriptRow->panel()));
    if (m_cleanup.cleanupOldTranscriptions) {
        m_transcriptButton = new QPushButton(QStringLiteral("Run Cleanup Now"), m_transcriptRow->panel());
        m_transcriptButton->setObjectName(QStringLiteral("runTranscriptCleanup"));
        connect(m_transcriptButton, &QPushButton::clicked, this, [this] { runTranscriptCleanup(); });
        m_transcriptRow->contentLayout()->addWidget(m_transcriptButton, 0, Qt::AlignLeft);
    }
    column->addWidget(m_transcriptRow);

    m_audioRow = new ExpandableSettingsRow(
        QStringLiteral("Auto-delete Audio Files"), [d] { return flag(*d, settings::isAudioCleanupEnabled); },
        [d](bool on) { d->set(settings::isAudioCleanupEnabled, on); },
        QStringLiteral("Automatically delete audio recordings while keeping text transcripts intact."), std::nullopt,
        this);
    m_audioRow->contentLayout()->addWidget(labelledRow(
        QStringLiteral("Keep Audio For"),
        choicePicker(m_defaults, settings::audioRetentionPeriod, 7, audioRetentionDayChoices()), m_audioRow->panel()));
    if (m_cleanup.analyzeOldAudioFiles && m_cleanup.deleteOldAudioFiles) {
        m_audioButton = new QPushButton(QStringLiteral("Run Cleanup Now"), m_audioRow->panel());
        m_audioButton->setObjectName(QStringLiteral("runAudioCleanup"));
        connect(m_audioButton, &QPushButton::clicked, this, [this] { analyzeAudio(); });
        m_audioRow->contentLayout()->addWidget(m_audioButton, 0, Qt::AlignLeft);
    }
    column->addWidget(m_audioRow);
    m_audioRow->setVisible(!flag(m_defaults, settings::isTranscriptionCleanupEnabled));

    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == settings::isTranscriptionCleanupEnabled) {
            const bool before = m_transcriptRow->isFeatureEnabled();
            m_transcriptRow->sync();
            if (before != m_transcriptRow->isFeatureEnabled())
                transcriptCleanupChanged(m_transcriptRow->isFeatureEnabled());
        } else if (key == settings::isAudioCleanupEnabled) {
            m_audioRow->sync();
        }
    });
}

void AudioCleanupSettingsView::transcriptCleanupChanged(bool on) {
    // The daily recording clean-up runs only while transcripts are kept.
    m_audioRow->setVisible(!on);
    if (on) {
        if (m_cleanup.stopAudioCleanupTimer) m_cleanup.stopAudioCleanupTimer();
    } else if (flag(m_defaults, settings::isAudioCleanupEnabled) && m_cleanup.startAudioCleanupTimer) {
        m_cleanup.startAudioCleanupTimer();
    }
}

void AudioCleanupSettingsView::setPerforming(bool on) {
    m_performing = on;
    if (!m_audioButton) return;
    m_audioButton->setText(on ? QStringLiteral("Analyzing...") : QStringLiteral("Run Cleanup Now"));
    m_audioButton->setEnabled(!on);
}

QMessageBox* AudioCleanupSettingsView::showAlert(const QString& title, const QString& message) {
    return makeAlert(this, m_alert, title, message);
}

QCoro::Task<void> AudioCleanupSettingsView::runTranscriptCleanup() {
    QPointer<AudioCleanupSettingsView> self(this);
    auto running = m_cleanup.cleanupOldTranscriptions();
    co_await std::move(running);
    if (!self) co_return;
    QMessageBox* alert = showAlert(QStringLiteral("Transcript Cleanup"), QStringLiteral("Cleanup complete."));
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->open();
}

QCoro::Task<void> AudioCleanupSettingsView::analyzeAudio() {
    if (m_performing) co_return;
    QPointer<AudioCleanupSettingsView> self(this);
    setPerforming(true);
    auto analyzing = m_cleanup.analyzeOldAudioFiles();
    AudioCleanupInfo info = co_await std::move(analyzing);
    if (!self) co_return;
    m_info = std::move(info);
    setPerforming(false);
    QMessageBox* alert = showAlert(QStringLiteral("Audio Cleanup"),
                                   analysisMessage(m_info, number(m_defaults, settings::audioRetentionPeriod, 7)));
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    if (m_info.fileCount >= 1) {
        QPushButton* del =
            alert->addButton(QStringLiteral("Delete %1 Files").arg(m_info.fileCount), QMessageBox::DestructiveRole);
        connect(del, &QPushButton::clicked, this, [this] { deleteAudio(); });
    }
    alert->open();
}

QCoro::Task<void> AudioCleanupSettingsView::deleteAudio() {
    QPointer<AudioCleanupSettingsView> self(this);
    setPerforming(true);
    auto deleting = m_cleanup.deleteOldAudioFiles(m_info);
    const AudioCleanupResult result = co_await std::move(deleting);
    if (!self) co_return;
    setPerforming(false);
    QMessageBox* alert = showAlert(QStringLiteral("Cleanup Complete"), resultMessage(result));
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->open();
}

}  // namespace quillsong
