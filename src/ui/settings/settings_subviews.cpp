#include "ui/settings/settings_subviews.h"

#include "ui/common/busy_spinner.h"
#include "shell/announcements_service.h"
#include "shell/log_exporter.h"
#include "ui/common/plain_tooltip.h"
#include "audio/audio_services.h"
#include "audio/sound_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "ui/settings/settings_widgets.h"
#include "ui/common/ui_icons.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillsong {
namespace {
using audio::CustomSoundManager;

QString capitalised(const QString& text) { return text.left(1).toUpper() + text.mid(1); }

QToolButton* symbolButton(UiSymbol symbol, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    setSymbol(button, symbol, help);
    button->setAutoRaise(true);
    return button;
}

// An alert with the one button "OK".
void showErrorAlert(QWidget* parent, QMessageBox*& slot, const QString& title, const QString& message,
                    const QString& name) {
    QMessageBox* alert = makeAlert(parent, slot, title, message);
    alert->setIcon(QMessageBox::Warning);
    alert->setObjectName(name);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->open();
}

QLabel* keyChip(const QString& label, QWidget* parent) {
    auto* chip = new QLabel(label, parent);
    chip->setObjectName(QStringLiteral("keyChip"));
    chip->setTextFormat(Qt::PlainText);
    chip->setStyleSheet(
        QStringLiteral("font-family: monospace; font-weight: 500; padding: 4px 8px; border-radius: 4px;"
                       "border: 1px solid palette(mid); background: palette(base);"));
    return chip;
}
}  // namespace

// --- Custom sounds -------------------------------------------------------------

QString CustomSoundSettingsView::chooseAudioFile(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Select an audio file"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Audio files (*.wav *.mp3 *.aiff *.aif *.ogg *.oga *.flac *.m4a)"),
                           QStringLiteral("All files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

CustomSoundSettingsView::CustomSoundSettingsView(audio::AudioServices& audio, ChooseFile chooseFile, QWidget* parent)
    : QWidget(parent), m_audio(audio), m_chooseFile(std::move(chooseFile)) {
    setObjectName(QStringLiteral("customSoundSettings"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (SoundType type : {SoundType::start, SoundType::stop}) {
        const int r = int(type);
        Row& row = m_rows[r];
        auto* label =
            new QLabel(type == SoundType::start ? QStringLiteral("Start Sound") : QStringLiteral("Stop Sound"), this);
        grid->addWidget(label, r, 0);
        auto* content = new QHBoxLayout;
        content->setSpacing(8);
        row.current = new QLabel(this);
        row.current->setTextFormat(Qt::PlainText);
        row.current->setForegroundRole(QPalette::PlaceholderText);
        row.current->setFixedWidth(100);
        row.test = symbolButton(UiSymbol::play, QStringLiteral("Test"), this);
        row.choose = symbolButton(UiSymbol::folder, QStringLiteral("Choose"), this);
        row.reset = symbolButton(UiSymbol::reset, QStringLiteral("Reset"), this);
        content->addWidget(row.current);
        content->addWidget(row.test);
        content->addWidget(row.choose);
        content->addWidget(row.reset);
        content->addStretch();
        grid->addLayout(content, r, 1);
        connect(row.test, &QToolButton::clicked, this, [this, type] {
            if (type == SoundType::start) m_audio.sounds().playStartSound();
            else m_audio.sounds().playStopSound();
        });
        connect(row.choose, &QToolButton::clicked, this, [this, type] { choose(type); });
        connect(row.reset, &QToolButton::clicked, this, [this, type] { m_audio.customSounds().resetSound(type); });
    }
    connect(&m_audio.customSounds(), &CustomSoundManager::customSoundFlagsChanged, this,
            &CustomSoundSettingsView::update);
    update();
}

QString CustomSoundSettingsView::currentSoundText(SoundType type) const {
    const CustomSoundManager& m = m_audio.customSounds();
    const bool using_ = type == SoundType::start ? m.isUsingCustomStartSound() : m.isUsingCustomStopSound();
    const std::optional<QString> name =
        type == SoundType::start ? m.customStartSoundFilename() : m.customStopSoundFilename();
    if (!using_) return QStringLiteral("Default");
    return name.value_or(QStringLiteral("Custom"));
}

void CustomSoundSettingsView::update() {
    const CustomSoundManager& m = m_audio.customSounds();
    for (SoundType type : {SoundType::start, SoundType::stop}) {
        Row& row = m_rows[int(type)];
        const QString text = currentSoundText(type);
        // Shortened in the middle, so the extension stays visible.
        row.current->setText(row.current->fontMetrics().elidedText(text, Qt::ElideMiddle, row.current->width()));
        row.current->setToolTip(plainToolTip(text));
        row.reset->setVisible(type == SoundType::start ? m.isUsingCustomStartSound() : m.isUsingCustomStopSound());
    }
}

void CustomSoundSettingsView::choose(SoundType type) {
    const QString title =
        QStringLiteral("Choose ") + capitalised(CustomSoundManager::soundTypeText(type)) + QStringLiteral(" Sound");
    const QString file = m_chooseFile(this, title);
    if (file.isEmpty()) return;
    const std::optional<audio::CustomSoundError> error = m_audio.customSounds().setCustomSound(file, type);
    if (!error) return;
    showErrorAlert(this, m_alert, QStringLiteral("Invalid Audio File"), error->message(),
                   QStringLiteral("invalidAudioFileAlert"));
}

// --- Diagnostics ---------------------------------------------------------------

DiagnosticsSettingsView::DiagnosticsSettingsView(LogExporter& exporter, RevealFile reveal, QWidget* parent)
    : QWidget(parent), m_exporter(exporter), m_reveal(std::move(reveal)) {
    setObjectName(QStringLiteral("diagnosticsSettings"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_progress = new BusySpinner(16, this);
    row->addWidget(m_progress);
    row->addWidget(new QLabel(QStringLiteral("Export Logs"), this));
    row->addStretch();
    m_show = new QPushButton(QStringLiteral("Show in File Manager"), this);
    m_show->setObjectName(QStringLiteral("showExportedLog"));
    m_check = new QLabel(this);
    setSymbol(m_check, UiSymbol::granted);
    m_check->setAccessibleName(QStringLiteral("Exported"));
    m_export = new QPushButton(QStringLiteral("Export"), this);
    m_export->setObjectName(QStringLiteral("exportLogs"));
    row->addWidget(m_show);
    row->addWidget(m_check);
    row->addWidget(m_export);
    connect(m_export, &QPushButton::clicked, this, [this] { exportLogs(); });
    connect(m_show, &QPushButton::clicked, this, [this] {
        if (m_exported) m_reveal(*m_exported);
    });
    update();
}

void DiagnosticsSettingsView::update() {
    m_progress->setVisible(m_exporting);
    m_show->setVisible(m_exported.has_value());
    m_check->setVisible(m_exported.has_value());
    m_export->setEnabled(!m_exporting);
}

QCoro::Task<void> DiagnosticsSettingsView::exportLogs() {
    if (m_exporting) co_return;
    m_exporting = true;
    m_exported.reset();
    update();
    QPointer<DiagnosticsSettingsView> self(this);
    std::optional<QString> failure;
    QString path;
    try {
        auto exporting = m_exporter.exportLogs();
        path = co_await std::move(exporting);
    } catch (const LogExportError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failure) {
        showErrorAlert(this, m_alert, QStringLiteral("Export Failed"), *failure, QStringLiteral("exportFailedAlert"));
    } else {
        m_exported = path;
    }
    m_exporting = false;
    update();
}

// --- AI processing shortcuts ------------------------------------------------------

EnhancementShortcutsView::EnhancementShortcutsView(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults) {
    setObjectName(QStringLiteral("enhancementShortcuts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    const QString link = AnnouncementsService::builtInSiteUrl() + QStringLiteral("/docs/enhancement-shortcuts");
    auto makeRow = [&](const QString& title, const QString& tip, const QStringList& chips) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(4);
        auto* text = new QLabel(title, this);
        text->setTextFormat(Qt::PlainText);
        titleRow->addWidget(text);
        titleRow->addWidget(new InfoTip(tip, link, this));
        row->addLayout(titleRow);
        row->addStretch();
        auto* chipRow = new QHBoxLayout;
        chipRow->setSpacing(4);
        for (const QString& c : chips) chipRow->addWidget(keyChip(c, this));
        row->addLayout(chipRow);
        column->addLayout(row);
        return row;
    };
    // Ctrl stands for the Command key on this desktop.
    QHBoxLayout* first =
        makeRow(QStringLiteral("Toggle AI Processing"),
                QStringLiteral("Quickly enable or disable AI processing while recording. Available only when "
                               "Quillsong is running and the recorder is visible."),
                {QStringLiteral("Ctrl"), QStringLiteral("E")});
    m_toggle = new QCheckBox(this);
    m_toggle->setObjectName(QStringLiteral("toggleEnhancementShortcut"));
    m_toggle->setAccessibleName(QStringLiteral("Toggle AI Processing"));
    first->addSpacing(6);
    first->addWidget(m_toggle);
    makeRow(QStringLiteral("Switch AI Processing Preset"),
            QStringLiteral(
                "Switch between your saved presets using Ctrl+1 through Ctrl+0 to activate the corresponding preset "
                "in the order they are saved. Available only when Quillsong is running and the recorder is visible."),
            {QStringLiteral("Ctrl"), QStringLiteral("1 – 0")});

    auto read = [this] {
        const QVariant v = m_defaults.object(settings::isToggleEnhancementShortcutEnabled);
        return v.isValid() ? v.toBool() : true;
    };
    m_toggle->setChecked(read());
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        m_defaults.set(settings::isToggleEnhancementShortcutEnabled, on);
        NotificationCenter::defaultCenter().post(Notifications::appSettingsDidChange);
    });
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this, read](const QString& key) {
        if (key != settings::isToggleEnhancementShortcutEnabled) return;
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(read());
    });
}

}  // namespace quillsong
