#pragma once
#include "model/records/transcription.h"
#include "ui/history/history_actions.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quillsong {

class AudioPlayerManager;
class DataStore;
class WaveformView;

// The middle pane of the history window: chips for the entry's own text and each of
// its AI variations, the chosen text (plain, selectable), a player bar for the
// recording, and an action bar with re-run and copy.
class TranscriptionDetailView : public QWidget {
    Q_OBJECT
public:
    static inline const QString originalChip = QStringLiteral("original");

    TranscriptionDetailView(DataStore& store, const Transcription& transcription, HistoryActions actions,
                            QWidget* parent = nullptr);
    ~TranscriptionDetailView() override;

    const Transcription& transcription() const { return m_transcription; }
    // The variations, oldest first.
    const QList<TranscriptionVariation>& sortedVariations() const { return m_variations; }
    QString selectedChipId() const { return m_selectedChipId; }
    // The text of the chosen chip: the first variation with that preset, else the
    // transcript.
    QString currentText() const;
    void selectChip(const QString& chipId);
    void copyCurrentText();
    void togglePlayback();
    void rerunSelectedChip();
    // Rewrites the entry's text with the preset and keeps the result as the preset's
    // variation (a new one, or the existing one refreshed), then shows it.
    void generateVariation(const RewritePreset& preset);
    // Creates or refreshes the preset's variation of the entry and makes the result
    // the entry's enhanced text, in one transaction.
    static bool storeGeneratedVariation(DataStore& store, const Transcription& entry, const RewritePreset& preset,
                                        const GeneratedVariation& result);
    std::optional<QString> generatingPresetId() const { return m_generatingPresetId; }
    // Opens the preset picker under the "+" chip.
    void showPresetPicker();
    // The Power Mode chosen for re-runs: the entry's own mode while it exists, else the
    // default mode; none without modes.
    std::optional<PowerModeConfig> selectedModeConfig() const;
    void selectMode(const PowerModeConfig& mode);
    // Opens the list of modes under the mode button.
    void showModePicker();
    QWidget* modePicker() const { return m_modePicker; }
    AudioPlayerManager& player() const { return *m_player; }
    // Takes a changed copy of the same entry (texts, variations) from the store.
    void refresh(const Transcription& transcription);

Q_SIGNALS:
    void selectedChipChanged(const QString& chipId);

private:
    bool canGenerate() const;
    void rebuildChips();
    void updateText();
    void updatePlayer();
    void showBanner(bool success, const QString& message);
    void updateModeButton();

    DataStore& m_store;
    Transcription m_transcription;
    HistoryActions m_actions;
    QList<TranscriptionVariation> m_variations;
    QString m_selectedChipId = originalChip;
    AudioPlayerManager* m_player;
    QWidget* m_playerBar;
    QToolButton* m_playButton;
    WaveformView* m_waveform;
    QLabel* m_time;
    QHBoxLayout* m_chipRow;
    QPlainTextEdit* m_text;
    QPushButton* m_rerun;
    QPushButton* m_copy;
    QLabel* m_banner;
    bool m_isRetranscribing = false;
    std::optional<QString> m_generatingPresetId;
    QPushButton* m_aiButton = nullptr;
    QPushButton* m_modeButton = nullptr;
    std::optional<QUuid> m_selectedModeId;
    QPointer<QWidget> m_modePicker;
    int m_bannerSerial = 0;
};

}  // namespace quillsong
