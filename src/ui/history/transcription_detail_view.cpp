#include "ui/history/transcription_detail_view.h"

#include "ui/history/copy_feedback.h"
#include "ui/common/preset_icon_view.h"
#include "model/store/data_store.h"
#include "ui/history/audio_player_manager.h"
#include "ui/history/format_duration.h"
#include "ui/history/history_preset_picker.h"
#include "ui/history/waveform_view.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFrame>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace quillsong {

TranscriptionDetailView::TranscriptionDetailView(DataStore& store, const Transcription& transcription,
                                                 HistoryActions actions, QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_transcription(transcription),
      m_actions(std::move(actions)),
      m_player(new AudioPlayerManager(this)) {
    setObjectName(QStringLiteral("detailView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("banner"));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setContentsMargins(16, 10, 16, 10);
    m_banner->hide();
    column->addWidget(m_banner, 0, Qt::AlignHCenter);

    m_playerBar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_playerBar);
    bar->setContentsMargins(16, 4, 16, 8);
    bar->setSpacing(8);
    auto* folder = new QToolButton(m_playerBar);
    folder->setIcon(QIcon::fromTheme(QStringLiteral("folder")));
    folder->setText(QStringLiteral("Show in Folder"));
    folder->setToolTip(QStringLiteral("Show in Folder"));
    folder->setAccessibleName(QStringLiteral("Show in Folder"));
    connect(folder, &QToolButton::clicked, this, [this] {
        if (const auto path = m_transcription.audioFileURL())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(*path).absolutePath()));
    });
    bar->addWidget(folder);
    m_playButton = new QToolButton(m_playerBar);
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_playButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(m_playButton, &QToolButton::clicked, this, &TranscriptionDetailView::togglePlayback);
    bar->addWidget(m_playButton);
    auto* wave = new QVBoxLayout;
    wave->setSpacing(2);
    m_waveform = new WaveformView(m_playerBar);
    connect(m_waveform, &WaveformView::seekRequested, m_player, &AudioPlayerManager::seek);
    wave->addWidget(m_waveform);
    m_time = new QLabel(m_playerBar);
    m_time->setObjectName(QStringLiteral("playerTime"));
    wave->addWidget(m_time);
    bar->addLayout(wave, 1);
    column->addWidget(m_playerBar);

    auto* chips = new QWidget(this);
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(16, 8, 16, 8);
    m_chipRow->setSpacing(6);
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setWidget(chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(chips->sizeHint().height() + 24);
    column->addWidget(chipScroll);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("detailText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setContentsMargins(16, 12, 16, 12);
    column->addWidget(m_text, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto* actionsRow = new QHBoxLayout;
    actionsRow->setContentsMargins(16, 8, 16, 8);
    actionsRow->setSpacing(24);
    m_rerun = new QPushButton(QStringLiteral("Re-run"), this);
    m_rerun->setObjectName(QStringLiteral("rerunButton"));
    connect(m_rerun, &QPushButton::clicked, this, &TranscriptionDetailView::rerunSelectedChip);
    actionsRow->addWidget(m_rerun);
    actionsRow->addStretch(1);
    m_aiButton = new QPushButton(QStringLiteral("✨ AI"), this);
    m_aiButton->setObjectName(QStringLiteral("aiButton"));
    m_aiButton->setToolTip(QStringLiteral("Create an AI variation"));
    connect(m_aiButton, &QPushButton::clicked, this, &TranscriptionDetailView::showPresetPicker);
    actionsRow->addWidget(m_aiButton);
    if (m_actions.powerModes) {
        m_modeButton = new QPushButton(this);
        m_modeButton->setObjectName(QStringLiteral("modeButton"));
        m_modeButton->setToolTip(QStringLiteral("The Power Mode whose model a re-transcription uses"));
        connect(m_modeButton, &QPushButton::clicked, this, &TranscriptionDetailView::showModePicker);
        actionsRow->addWidget(m_modeButton);
    }
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
    connect(m_copy, &QPushButton::clicked, this, &TranscriptionDetailView::copyCurrentText);
    actionsRow->addWidget(m_copy);
    column->addLayout(actionsRow);

    connect(m_player, &AudioPlayerManager::stateChanged, this, &TranscriptionDetailView::updatePlayer);

    // The mode the entry was recorded under, while it exists; else the default mode.
    if (m_actions.powerModes && m_transcription.powerModeId) {
        const QUuid id = QUuid::fromString(*m_transcription.powerModeId);
        for (const PowerModeConfig& mode : m_actions.powerModes())
            if (!id.isNull() && mode.id == id) m_selectedModeId = id;
    }
    if (!m_selectedModeId)
        if (const auto fallback = selectedModeConfig()) m_selectedModeId = fallback->id;
    updateModeButton();

    // Set up as shown: the newest variation's chip, the recording in the player.
    refresh(m_transcription);
    m_selectedChipId = m_variations.isEmpty() ? originalChip : m_variations.last().presetId;
    rebuildChips();
    updateText();
    const auto audio = m_transcription.audioFileURL();
    m_playerBar->setVisible(audio.has_value());
    if (audio) m_player->loadAudio(*audio);
    updatePlayer();
}

TranscriptionDetailView::~TranscriptionDetailView() { m_player->stop(); }

void TranscriptionDetailView::refresh(const Transcription& transcription) {
    m_transcription = transcription;
    m_variations = m_store.variations(m_transcription);
    std::stable_sort(
        m_variations.begin(), m_variations.end(),
        [](const TranscriptionVariation& a, const TranscriptionVariation& b) { return a.createdAt < b.createdAt; });
    rebuildChips();
    updateText();
}

QString TranscriptionDetailView::currentText() const {
    if (m_selectedChipId != originalChip)
        for (const auto& v : m_variations)
            if (v.presetId == m_selectedChipId) return v.text;
    return m_transcription.text;
}

void TranscriptionDetailView::selectChip(const QString& chipId) {
    if (chipId == m_selectedChipId) return;
    m_selectedChipId = chipId;
    rebuildChips();
    updateText();
    Q_EMIT selectedChipChanged(chipId);
}

void TranscriptionDetailView::rebuildChips() {
    if (!m_chipRow) return;
    QWidget* focused = focusWidget();
    QString focusedChip = focused ? focused->property("chipId").toString() : QString();
    while (QLayoutItem* item = m_chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<RewritePreset> presets = m_store.rewritePresets();
    auto addChip = [&](const QString& id, const QString& title) {
        auto* chip = new QPushButton(title, m_chipRow->parentWidget());
        chip->setCheckable(true);
        chip->setChecked(id == m_selectedChipId);
        chip->setProperty("chipId", id);
        chip->setObjectName(QStringLiteral("chip:") + id);
        connect(chip, &QPushButton::clicked, this, [this, id] { selectChip(id); });
        m_chipRow->addWidget(chip);
        if (id == focusedChip) chip->setFocus();
    };
    addChip(originalChip, QStringLiteral("Original"));
    for (const auto& v : m_variations) {
        const QString icon = RewritePreset::iconForPresetId(v.presetId, presets);
        // Symbol names are not drawn on a push button; emoji are.
        const bool emoji =
            !icon.isEmpty() && !icon.at(0).isLetterOrNumber() && !icon.startsWith(QLatin1String("asset:"));
        addChip(v.presetId, emoji ? icon + QLatin1Char(' ') + v.presetDisplayName : v.presetDisplayName);
    }
    auto* plus = new QPushButton(QStringLiteral("✨+"), m_chipRow->parentWidget());
    plus->setObjectName(QStringLiteral("chip:add"));
    plus->setToolTip(QStringLiteral("New AI variation"));
    plus->setAccessibleName(QStringLiteral("New AI variation"));
    plus->setEnabled(canGenerate() && !m_generatingPresetId);
    connect(plus, &QPushButton::clicked, this, &TranscriptionDetailView::showPresetPicker);
    m_chipRow->addWidget(plus);
    m_chipRow->addStretch(1);
}

void TranscriptionDetailView::updateText() {
    const bool generating = m_generatingPresetId && *m_generatingPresetId == m_selectedChipId;
    const QString text = generating ? QStringLiteral("Generating…") : currentText();
    m_text->setEnabled(!generating);
    if (m_aiButton) {
        m_aiButton->setEnabled(canGenerate() && !m_generatingPresetId);
        m_aiButton->setToolTip(canGenerate() || !m_actions.generateVariation
                                   ? QStringLiteral("Create an AI variation")
                                   : QStringLiteral("Set up an AI provider to create variations"));
    }
    if (m_text->toPlainText() != text) m_text->setPlainText(text);
    const bool original = m_selectedChipId == originalChip;
    if (original)
        m_rerun->setEnabled(!m_isRetranscribing && m_actions.retranscribe &&
                            m_transcription.audioFileURL().has_value());
    else m_rerun->setEnabled(canGenerate() && !m_generatingPresetId);
    m_rerun->setToolTip(original ? QStringLiteral("Re-transcribe the recording")
                                 : QStringLiteral("Regenerate this variation"));
}

void TranscriptionDetailView::copyCurrentText() { copyWithFeedback(currentText(), m_copy); }

void TranscriptionDetailView::togglePlayback() {
    if (m_player->isPlaying()) m_player->pause();
    else m_player->play();
}

void TranscriptionDetailView::updatePlayer() {
    const bool playing = m_player->isPlaying();
    m_playButton->setIcon(
        QIcon::fromTheme(playing ? QStringLiteral("media-playback-pause") : QStringLiteral("media-playback-start")));
    m_playButton->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playButton->setAccessibleName(m_playButton->text());
    m_playButton->setToolTip(m_playButton->text() + QStringLiteral(" (Ctrl+P)"));
    m_waveform->setState(m_player->waveformSamples(), m_player->currentTime(), m_player->duration(),
                         m_player->isLoadingWaveform());
    m_time->setText(formatClock(m_player->currentTime()) + QStringLiteral(" / ") + formatClock(m_player->duration()));
}

bool TranscriptionDetailView::canGenerate() const {
    return m_actions.generateVariation && (!m_actions.isAIConfigured || m_actions.isAIConfigured());
}

void TranscriptionDetailView::showPresetPicker() {
    if (!canGenerate() || m_generatingPresetId) return;
    QSet<QString> existing;
    for (const auto& v : m_variations) existing.insert(v.presetId);
    auto* picker = new HistoryPresetPicker(m_store, HistoryPresetPicker::variationPresets(m_store.rewritePresets()),
                                           existing, this);
    connect(picker, &HistoryPresetPicker::presetSelected, this, &TranscriptionDetailView::generateVariation);
    QWidget* anchor = findChild<QPushButton*>(QStringLiteral("chip:add"));
    picker->popUp((anchor ? anchor : this)->mapToGlobal(QPoint(0, (anchor ? anchor : this)->height())));
}

void TranscriptionDetailView::generateVariation(const RewritePreset& preset) {
    if (!canGenerate() || m_generatingPresetId) return;
    const QString presetId = preset.variationPresetId();
    m_generatingPresetId = presetId;
    m_selectedChipId = presetId;
    rebuildChips();
    updateText();
    Q_EMIT selectedChipChanged(presetId);
    QPointer<TranscriptionDetailView> self(this);
    DataStore* store = &m_store;
    const QUuid entry = m_transcription.id;
    m_actions.generateVariation(
        m_transcription, preset,
        [self, store, entry, preset, presetId](const std::optional<GeneratedVariation>& result) {
            // The view may be gone (another entry shown): the result is kept all the same.
            if (result)
                if (auto t = store->transcription(entry)) storeGeneratedVariation(*store, *t, preset, *result);
            if (!self) return;
            self->m_generatingPresetId.reset();
            if (auto fresh = store->transcription(entry)) self->refresh(*fresh);
            self->rebuildChips();
            self->updateText();
            self->selectChip(presetId);
        });
}

bool TranscriptionDetailView::storeGeneratedVariation(DataStore& store, const Transcription& entry,
                                                      const RewritePreset& preset, const GeneratedVariation& result) {
    const QString presetId = preset.variationPresetId();
    const bool saved = store.batch([&] {
        bool found = false;
        for (const auto& existing : store.variations(entry)) {
            if (existing.presetId != presetId) continue;
            TranscriptionVariation v = existing;
            v.text = result.text;
            v.createdAt = QDateTime::currentDateTime();
            v.aiModelName = result.modelName;
            v.aiProviderName = result.providerName;
            v.processingDuration = result.seconds;
            v.aiRequestSystemMessage = result.systemMessage;
            v.aiRequestUserMessage = result.userMessage;
            if (!store.save(v)) return false;
            found = true;
            break;
        }
        if (!found) {
            TranscriptionVariation v;
            v.presetId = presetId;
            v.presetDisplayName = preset.name;
            v.text = result.text;
            v.aiModelName = result.modelName;
            v.aiProviderName = result.providerName;
            v.processingDuration = result.seconds;
            v.aiRequestSystemMessage = result.systemMessage;
            v.aiRequestUserMessage = result.userMessage;
            if (!store.addVariation(entry, v)) return false;
        }
        Transcription t = entry;
        t.enhancedText = result.text;
        return store.save(t);
    });
    if (!saved) std::printf("Error saving variation: %s\n", qPrintable(store.lastError()));
    return saved;
}

void TranscriptionDetailView::rerunSelectedChip() {
    if (m_selectedChipId != originalChip) {
        for (const RewritePreset& p : m_store.rewritePresets())
            if (p.variationPresetId() == m_selectedChipId) {
                generateVariation(p);
                return;
            }
        return;
    }
    if (m_isRetranscribing || !m_actions.retranscribe) return;
    m_isRetranscribing = true;
    updateText();
    QPointer<TranscriptionDetailView> self(this);
    m_actions.retranscribe(m_transcription, selectedModeConfig(), [self](const QString& error) {
        if (!self) return;
        self->m_isRetranscribing = false;
        if (auto fresh = self->m_store.transcription(self->m_transcription.id)) self->refresh(*fresh);
        self->updateText();
        self->showBanner(error.isEmpty(), error.isEmpty() ? QStringLiteral("Re-transcription successful") : error);
    });
}

std::optional<PowerModeConfig> TranscriptionDetailView::selectedModeConfig() const {
    if (!m_actions.powerModes) return std::nullopt;
    const QList<PowerModeConfig> modes = m_actions.powerModes();
    for (const PowerModeConfig& mode : modes)
        if (m_selectedModeId && mode.id == *m_selectedModeId) return mode;
    for (const PowerModeConfig& mode : modes)
        if (mode.isDefault) return mode;
    return std::nullopt;
}

void TranscriptionDetailView::selectMode(const PowerModeConfig& mode) {
    m_selectedModeId = mode.id;
    if (m_modePicker) m_modePicker->close();
    updateModeButton();
}

void TranscriptionDetailView::updateModeButton() {
    if (!m_modeButton) return;
    const auto mode = selectedModeConfig();
    m_modeButton->setText(
        (mode ? (mode->emoji.isEmpty() ? QStringLiteral("⚙️") : mode->emoji) : QStringLiteral("⚙️")) +
        QStringLiteral(" ") + (mode ? mode->name : QStringLiteral("Default")) + QStringLiteral(" ▾"));
}

void TranscriptionDetailView::showModePicker() {
    if (!m_actions.powerModes) return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("modePicker"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popup);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(8);
    const auto chosen = selectedModeConfig();
    for (const PowerModeConfig& mode : m_actions.powerModes()) {
        auto* holder = new QWidget(list);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        QWidget* face = m_actions.modeCard ? m_actions.modeCard(mode, holder) : nullptr;
        auto* pick = qobject_cast<QAbstractButton*>(face);
        if (!pick) {
            delete face;
            pick = new QPushButton(mode.emoji + QStringLiteral("  ") + mode.name, holder);
        }
        pick->setObjectName(QStringLiteral("mode_") + mode.id.toString(QUuid::WithoutBraces));
        connect(pick, &QAbstractButton::clicked, this, [this, mode] { selectMode(mode); });
        line->addWidget(pick, 1);
        if (chosen && chosen->id == mode.id) {
            auto* check = new PresetIconView(QStringLiteral("checkmark.circle.fill"), 20, holder);
            check->setColor(palette().color(QPalette::Highlight));
            check->setObjectName(QStringLiteral("selectedMode"));
            line->addWidget(check);
        }
        rows->addWidget(holder);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    popup->resize(500, std::min(500, list->sizeHint().height() + 4));
    m_modePicker = popup;
    popup->move(m_modeButton->mapToGlobal(QPoint(0, -popup->height())));
    popup->show();
}

void TranscriptionDetailView::showBanner(bool success, const QString& message) {
    m_banner->setText(message.isEmpty() ? QStringLiteral("Re-transcription failed") : message);
    m_banner->setStyleSheet(success ? QStringLiteral("color: #1f8f3a;") : QStringLiteral("color: #c0392b;"));
    m_banner->show();
    const int serial = ++m_bannerSerial;
    QPointer<TranscriptionDetailView> self(this);
    QTimer::singleShot(3000, this, [self, serial] {
        if (self && serial == self->m_bannerSerial) self->m_banner->hide();
    });
}

}  // namespace quillsong
