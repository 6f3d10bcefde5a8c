#pragma once
#include "model/records/transcription.h"
#include "platform/async/cancellation.h"
#include "ui/history/history_actions.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillsong {

class AISparklesButton;
class AudioPlayerManager;
class Banner;
class RoundSymbolButton;
class BusySpinner;
class DataStore;
class WaveformView;

// The middle pane of the history window: chips for the entry's own text and each of
// its AI variations, the chosen text (plain, selectable) or, while that chip's
// variation is being generated, a placeholder with a late Cancel; a player bar for
// the recording; and an action bar with re-run, AI and copy.
class TranscriptionDetailView : public QWidget {
    Q_OBJECT
public:
    static inline const QString originalChip = QStringLiteral("original");
    // How long a generation runs before the placeholder offers "Cancel".
    static inline int cancelButtonDelayMs = 5000;
    static constexpr int copiedMs = 1500;
    static constexpr int bannerMs = 3000;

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
    // Stops the running generation: nothing of it is stored.
    void cancelGeneration();
    // Creates or refreshes the preset's variation of the entry and makes the result
    // the entry's enhanced text, in one transaction.
    static bool storeGeneratedVariation(DataStore& store, const Transcription& entry, const RewritePreset& preset,
                                        const GeneratedVariation& result);
    std::optional<QString> generatingPresetId() const { return m_generatingPresetId; }
    bool isRetranscribing() const { return m_isRetranscribing; }
    // The selected chip's own work is running: its re-transcription, or its variation.
    bool isSelectedChipBusy() const;
    bool showsCancelButton() const { return m_showCancelButton; }
    // Whether variations can be made here: with a mode picker, when the chosen mode has AI
    // processing on with a known provider and a model (the key is not checked).
    bool isAIConfigured() const;
    // The chosen mode's provider and model for new variations; none: the mode names none.
    std::optional<AIProviderOverride> modeAIOverride() const;
    // The AI button: the preset picker when AI is set up, else the note that it is not.
    void openAIPopover();
    // Opens the preset picker under the "+" chip.
    void showPresetPicker();
    void showInFolder();
    // The Power Mode chosen for re-runs: the entry's own mode while it exists, else the
    // default mode; none without modes.
    std::optional<PowerModeConfig> selectedModeConfig() const;
    void selectMode(const PowerModeConfig& mode);
    // The not-configured note's action: the main window's Modes page.
    void openModeSettings();
    // Opens the list of modes under the mode button.
    void showModePicker();
    QWidget* modePicker() const { return m_modePicker; }
    AudioPlayerManager& player() const { return *m_player; }
    // Takes a changed copy of the same entry (texts, variations) from the store.
    void refresh(const Transcription& transcription);

Q_SIGNALS:
    void selectedChipChanged(const QString& chipId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    void updateText();
    void updateControls();
    void updatePlayer();
    void showBanner(bool success, const QString& message);
    void scheduleCancelButton();
    void finishGeneration();
    void showNotConfiguredPopover();
    void updateModeButton();
    void placeBanner();

    DataStore& m_store;
    Transcription m_transcription;
    HistoryActions m_actions;
    QList<TranscriptionVariation> m_variations;
    QString m_selectedChipId = originalChip;
    AudioPlayerManager* m_player;
    QWidget* m_playerBar;
    RoundSymbolButton* m_playButton;
    WaveformView* m_waveform;
    QLabel* m_time;
    QHBoxLayout* m_chipRow;
    QScrollArea* m_chipScroll = nullptr;
    QStackedWidget* m_textStack;
    QPlainTextEdit* m_text;
    QWidget* m_generating;
    QPushButton* m_cancel;
    QStackedWidget* m_rerunStack;
    QPushButton* m_rerun;
    BusySpinner* m_rerunBusy;
    AISparklesButton* m_aiButton;
    QPushButton* m_copy;
    Banner* m_banner;
    QLabel* m_enhancementFailure;
    QPointer<QFrame> m_notConfigured;  // the not-configured note while it is open
    bool m_isRetranscribing = false;
    bool m_showRetranscribeSuccess = false;
    bool m_justCopied = false;
    bool m_showCancelButton = false;
    std::optional<QString> m_generatingPresetId;
    std::optional<CancellationToken> m_generationToken;
    int m_generationSerial = 0;
    QPushButton* m_modeButton = nullptr;
    std::optional<QUuid> m_selectedModeId;
    QPointer<QWidget> m_modePicker;
    int m_bannerSerial = 0;
};

}  // namespace quillsong
