#include "ui/history/transcription_detail_view.h"

#include "ui/history/variation_chip.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/divider.h"
#include "ui/common/popover_placement.h"

#include "input/clipboard_manager.h"
#include "ui/common/preset_icon_view.h"
#include "model/store/data_store.h"
#include "platform/desktop/file_manager.h"
#include "ui/common/preset_icon_view.h"
#include "ui/history/ai_sparkles_button.h"
#include "ui/history/audio_player_manager.h"
#include "ui/history/format_duration.h"
#include "ui/history/history_preset_picker.h"
#include "ui/history/waveform_view.h"
#include "ui/common/ui_icons.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFrame>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quillsong {

namespace {

const QColor kGreen(52, 199, 89);

QPushButton* circleButton(const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(14, 14));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The floating action bar: a rounded card with a hairline edge and a soft shadow.
class ActionBarFrame : public QFrame {
public:
    explicit ActionBarFrame(QWidget* parent) : QFrame(parent) { setContentsMargins(0, 0, 0, 3); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5);
        for (int i = 3; i >= 1; --i) {
            QColor shade(0, 0, 0);
            shade.setAlphaF(0.03f);
            p.setPen(Qt::NoPen);
            p.setBrush(shade);
            p.drawRoundedRect(shape.translated(0, i).adjusted(-0.5 * i, 0, 0.5 * i, 0), 12, 12);
        }
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.15f);
        p.setPen(QPen(edge, 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(shape, 12, 12);
    }
};

// The entry's text, read-only, padded 16 px at the sides and 12 above and below: the
// document's margin is the same on every side, the viewport's margins add the rest.
class PaddedTextView : public QPlainTextEdit {
public:
    explicit PaddedTextView(QWidget* parent) : QPlainTextEdit(parent) {
        document()->setDocumentMargin(12);
        setViewportMargins(4, 0, 4, 0);
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);  // the margins beside the viewport too
    }
};

// The Power Mode picker's button: emoji, name and an up-down chevron in the secondary
// colour on a faint capsule, sized to its content.
class ModeCapsuleButton : public QPushButton {
public:
    explicit ModeCapsuleButton(QWidget* parent) : QPushButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.92);
        f.setWeight(QFont::Medium);
        setFont(f);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setMode(const QString& emoji, const QString& name) {
        m_emoji = emoji;
        setText(name);
        setAccessibleName(QStringLiteral("Power Mode: ") + name);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        const int height = std::max(fm.height(), kEmoji) + 2 * kVertical;
        return QSize(kSide + kEmoji + kGap + fm.horizontalAdvance(text()) + kGap + kChevron + kSide, height);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.16f : underMouse() ? 0.13f : 0.1f);
        p.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 1.5) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        const QColor secondary = palette().color(QPalette::PlaceholderText).darker(isEnabled() ? 125 : 100);
        qreal x = kSide;
        const qreal mid = height() / 2.0;
        paintPresetIcon(p, QRectF(x, mid - kEmoji / 2.0, kEmoji, kEmoji), m_emoji, kEmoji, secondary);
        x += kEmoji + kGap;
        p.setPen(secondary);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + kGap;
        // Up and down chevrons.
        QPen pen(secondary, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const qreal half = kChevron / 2.0;
        p.drawPolyline(QPolygonF{{x, mid - 1.5}, {x + half, mid - 4.5}, {x + kChevron, mid - 1.5}});
        p.drawPolyline(QPolygonF{{x, mid + 1.5}, {x + half, mid + 4.5}, {x + kChevron, mid + 1.5}});
    }

private:
    static constexpr int kSide = 8, kVertical = 4, kGap = 4, kEmoji = 13, kChevron = 7;
    QString m_emoji;
};

}  // namespace

// The player bar's round buttons: a symbol on a faint disc, a little larger under the pointer.
class RoundSymbolButton : public QAbstractButton {
public:
    RoundSymbolButton(const QString& name, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol) {
        setObjectName(name);
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }
    void setSymbol(const QString& symbol) {
        if (symbol == m_symbol) return;
        m_symbol = symbol;
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal side = underMouse() ? 29.4 : 28;
        const QRectF disc(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.12f : 0.06f);
        p.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 1.5) : Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(disc);
        paintPresetIcon(p, disc, m_symbol, 12,
                        palette().color(isEnabled() ? QPalette::WindowText : QPalette::PlaceholderText));
    }

private:
    QString m_symbol;
};

// A notice laid over the top of the detail: a symbol and a text on a rounded fill of
// its colour.
class Banner : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("bannerBox"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(8);
        m_symbol = new PresetIconView(QStringLiteral("checkmark.circle.fill"), 14, this);
        m_symbol->setFixedSize(16, 16);
        row->addWidget(m_symbol);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("banner"));
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        QFont medium = m_text->font();
        medium.setWeight(QFont::Medium);
        m_text->setFont(medium);
        row->addWidget(m_text, 1);
    }
    void set(bool success, const QString& text) {
        m_color = success ? QColor(52, 199, 89) : QColor(255, 59, 48);
        m_symbol->setIcon(success ? QStringLiteral("checkmark.circle.fill")
                                  : QStringLiteral("exclamationmark.circle.fill"));
        m_symbol->setColor(m_color);
        m_text->setText(text);
        update();
    }
    // The width that keeps the text on one line (a wrapped label hints a narrower one).
    int oneLineWidth() const {
        const QMargins m = layout()->contentsMargins();
        return m.left() + m_symbol->width() + layout()->spacing() +
               m_text->fontMetrics().horizontalAdvance(m_text->text()) + 2 + m.right();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        QColor tint = m_color;
        tint.setAlphaF(0.1f);
        QColor edge = m_color;
        edge.setAlphaF(0.2f);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);  // opaque under the tint, so the text below does not show through
        p.drawRoundedRect(shape, 8, 8);
        p.setPen(QPen(edge, 1));
        p.setBrush(tint);
        p.drawRoundedRect(shape, 8, 8);
    }

private:
    PresetIconView* m_symbol;
    QLabel* m_text;
    QColor m_color;
};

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

    // Laid over the page, not into the column: a banner never pushes the text down.
    m_banner = new Banner(this);
    m_banner->hide();

    m_playerBar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_playerBar);
    bar->setContentsMargins(16, 4, 16, 8);
    bar->setSpacing(8);
    auto* folder = new RoundSymbolButton(QStringLiteral("showInFolderButton"), QStringLiteral("folder"), m_playerBar);
    folder->setToolTip(QStringLiteral("Show in Folder"));
    folder->setAccessibleName(QStringLiteral("Show in Folder"));
    connect(folder, &QAbstractButton::clicked, this, &TranscriptionDetailView::showInFolder);
    bar->addWidget(folder, 0, Qt::AlignTop);
    m_playButton = new RoundSymbolButton(QStringLiteral("playButton"), QStringLiteral("play.fill"), m_playerBar);
    m_playButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(m_playButton, &QAbstractButton::clicked, this, &TranscriptionDetailView::togglePlayback);
    bar->addWidget(m_playButton, 0, Qt::AlignTop);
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
    // No scroll bar over the chips: the wheel and the keyboard focus move the row.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(VariationChip(QStringLiteral("Original"), {}, true, false).sizeHint().height() + 16);
    chipScroll->viewport()->installEventFilter(this);
    m_chipScroll = chipScroll;
    column->addWidget(chipScroll);

    // Why the entry has no AI rewrite, when the rewrite failed.
    m_enhancementFailure = new QLabel(this);
    m_enhancementFailure->setObjectName(QStringLiteral("enhancementFailure"));
    m_enhancementFailure->setTextFormat(Qt::PlainText);
    m_enhancementFailure->setWordWrap(true);
    m_enhancementFailure->setContentsMargins(16, 0, 16, 6);
    m_enhancementFailure->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_enhancementFailure->hide();
    column->addWidget(m_enhancementFailure);

    m_textStack = new QStackedWidget(this);
    m_text = new PaddedTextView(m_textStack);
    m_text->setObjectName(QStringLiteral("detailText"));
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_textStack->addWidget(m_text);
    // Shown instead of the text while the selected chip's variation is being made.
    m_generating = new QWidget(m_textStack);
    m_generating->setObjectName(QStringLiteral("generatingPlaceholder"));
    {
        auto* placeholder = new QVBoxLayout(m_generating);
        placeholder->setSpacing(12);
        placeholder->addStretch(1);
        placeholder->addWidget(new BusySpinner(24, m_generating), 0, Qt::AlignHCenter);
        auto* label = new QLabel(QStringLiteral("Generating..."), m_generating);
        label->setForegroundRole(QPalette::PlaceholderText);
        placeholder->addWidget(label, 0, Qt::AlignHCenter);
        m_cancel = new QPushButton(QStringLiteral("Cancel"), m_generating);
        m_cancel->setObjectName(QStringLiteral("cancelGenerationButton"));
        m_cancel->setFlat(true);
        m_cancel->hide();
        connect(m_cancel, &QPushButton::clicked, this, &TranscriptionDetailView::cancelGeneration);
        placeholder->addWidget(m_cancel, 0, Qt::AlignHCenter);
        placeholder->addStretch(1);
    }
    m_textStack->addWidget(m_generating);
    column->addWidget(m_textStack, 1);

    auto* line = new Divider(Qt::Horizontal, this);
    column->addWidget(line);

    auto* actionBar = new ActionBarFrame(this);
    actionBar->setObjectName(QStringLiteral("actionBar"));
    actionBar->setMaximumWidth(550);
    auto* actionsRow = new QHBoxLayout(actionBar);
    actionsRow->setContentsMargins(16, 8, 16, 8);
    actionsRow->setSpacing(24);
    m_rerunStack = new QStackedWidget(actionBar);
    m_rerunStack->setFixedSize(32, 32);
    m_rerun = circleButton(QStringLiteral("rerunButton"), m_rerunStack);
    connect(m_rerun, &QPushButton::clicked, this, &TranscriptionDetailView::rerunSelectedChip);
    m_rerunStack->addWidget(m_rerun);
    auto* busyHolder = new QWidget(m_rerunStack);
    auto* busyCentre = new QHBoxLayout(busyHolder);
    busyCentre->setContentsMargins(0, 0, 0, 0);
    m_rerunBusy = new BusySpinner(16, busyHolder);
    m_rerunBusy->setObjectName(QStringLiteral("rerunProgress"));
    busyCentre->addWidget(m_rerunBusy, 0, Qt::AlignCenter);
    m_rerunStack->addWidget(busyHolder);
    actionsRow->addWidget(m_rerunStack);
    actionsRow->addStretch(1);
    m_aiButton = new AISparklesButton(actionBar);
    m_aiButton->setToolTip(QStringLiteral("AI Processing"));
    connect(m_aiButton, &AISparklesButton::clicked, this, &TranscriptionDetailView::openAIPopover);
    actionsRow->addWidget(m_aiButton);
    actionsRow->addStretch(1);
    if (m_actions.powerModes) {
        m_modeButton = new ModeCapsuleButton(this);
        m_modeButton->setObjectName(QStringLiteral("modeButton"));
        m_modeButton->setToolTip(QStringLiteral("The Power Mode whose model a re-transcription uses"));
        connect(m_modeButton, &QPushButton::clicked, this, &TranscriptionDetailView::showModePicker);
        actionsRow->addWidget(m_modeButton);
    }
    m_copy = circleButton(QStringLiteral("copyButton"), actionBar);
    connect(m_copy, &QPushButton::clicked, this, &TranscriptionDetailView::copyCurrentText);
    actionsRow->addWidget(m_copy);
    auto* actionsOuter = new QHBoxLayout;
    actionsOuter->setContentsMargins(16, 8, 16, 8);
    actionsOuter->addWidget(actionBar);
    column->addLayout(actionsOuter);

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
    m_enhancementFailure->setText(m_transcription.enhancementError.value_or(QString()));
    m_enhancementFailure->setVisible(m_transcription.enhancementError.has_value());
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

bool TranscriptionDetailView::eventFilter(QObject* watched, QEvent* event) {
    // The chip row has no scroll bar: an upright wheel moves it sideways.
    if (m_chipScroll && watched == m_chipScroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        QScrollBar* bar = m_chipScroll->horizontalScrollBar();
        const int steps = (std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y()) / 8;
        bar->setValue(bar->value() - steps);
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
    auto addChip = [&](const QString& id, const QString& title, const QString& icon) {
        const bool generating = id != originalChip && m_generatingPresetId == id;
        auto* chip = new VariationChip(title, icon, id == m_selectedChipId, generating, m_chipRow->parentWidget());
        chip->setProperty("chipId", id);
        chip->setObjectName(QStringLiteral("chip:") + id);
        connect(chip, &QPushButton::clicked, this, [this, id] { selectChip(id); });
        m_chipRow->addWidget(chip);
        if (id == focusedChip) chip->setFocus();
    };
    addChip(originalChip, QStringLiteral("Original"), QString());
    for (const auto& v : m_variations)
        addChip(v.presetId, v.presetDisplayName, RewritePreset::iconForPresetId(v.presetId, presets));
    VariationChip* plus = VariationChip::makeAddChip(m_chipRow->parentWidget());
    plus->setObjectName(QStringLiteral("chip:add"));
    plus->setEnabled(m_actions.generateVariation && isAIConfigured() && !m_generatingPresetId);
    connect(plus, &QPushButton::clicked, this, &TranscriptionDetailView::showPresetPicker);
    m_chipRow->addWidget(plus);
    m_chipRow->addStretch(1);
}

void TranscriptionDetailView::updateText() {
    const bool generating = m_generatingPresetId && *m_generatingPresetId == m_selectedChipId;
    if (generating) {
        if (m_textStack->currentWidget() != m_generating) {
            m_textStack->setCurrentWidget(m_generating);
            scheduleCancelButton();  // the placeholder came into view
        }
    } else {
        m_textStack->setCurrentWidget(m_text);
        const QString text = currentText();
        if (m_text->toPlainText() != text) m_text->setPlainText(text);
    }
    updateControls();
}

bool TranscriptionDetailView::isSelectedChipBusy() const {
    if (m_selectedChipId == originalChip) return m_isRetranscribing;
    return m_generatingPresetId == m_selectedChipId;
}

bool TranscriptionDetailView::isAIConfigured() const {
    if (m_actions.powerModes && m_actions.modeAIOverride) {
        const std::optional<PowerModeConfig> mode = selectedModeConfig();
        return mode && mode->isAIEnhancementEnabled && modeAIOverride();
    }
    return !m_actions.isAIConfigured || m_actions.isAIConfigured();
}

std::optional<AIProviderOverride> TranscriptionDetailView::modeAIOverride() const {
    if (!m_actions.modeAIOverride) return std::nullopt;
    const std::optional<PowerModeConfig> mode = selectedModeConfig();
    return mode ? m_actions.modeAIOverride(*mode) : std::nullopt;
}

void TranscriptionDetailView::updateControls() {
    const bool original = m_selectedChipId == originalChip;
    const bool hasAudio = m_transcription.audioFileURL().has_value();
    const bool generating = m_generatingPresetId.has_value();
    const bool busy = isSelectedChipBusy();
    const QColor ink = palette().color(QPalette::WindowText);

    m_rerunStack->setCurrentWidget(busy ? m_rerunBusy->parentWidget() : static_cast<QWidget*>(m_rerun));
    const bool canRun = original ? bool(m_actions.retranscribe) : bool(m_actions.generateVariation);
    m_rerun->setEnabled(canRun && !busy && !generating && !(original && !hasAudio));
    m_rerun->setIcon(m_showRetranscribeSuccess && original
                         ? presetIconImage(QStringLiteral("checkmark"), 14, kGreen)
                         : presetIconImage(QStringLiteral("arrow.clockwise"), 14, ink));
    const QString rerunHelp = !original   ? QStringLiteral("Regenerate variation")
                              : !hasAudio ? QStringLiteral("No audio file")
                                          : QStringLiteral("Retranscribe audio");
    m_rerun->setToolTip(rerunHelp);
    m_rerun->setAccessibleName(rerunHelp);
    m_rerunBusy->setToolTip(rerunHelp);

    m_aiButton->setConfigured(m_actions.generateVariation && isAIConfigured());
    m_aiButton->setEnabled(!generating);

    m_copy->setEnabled(!(generating && *m_generatingPresetId == m_selectedChipId));
    m_copy->setIcon(m_justCopied ? presetIconImage(QStringLiteral("checkmark"), 14, kGreen)
                                 : presetIconImage(QStringLiteral("doc.on.doc"), 14, ink));
    m_copy->setToolTip(m_justCopied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copy->setAccessibleName(m_copy->toolTip());
}

void TranscriptionDetailView::copyCurrentText() {
    ClipboardManager::setClipboard(currentText(), false);
    m_justCopied = true;
    updateControls();
    // Each copy schedules its own reset; the earliest one ends the confirmation.
    QPointer<TranscriptionDetailView> self(this);
    QTimer::singleShot(copiedMs, this, [self] {
        if (!self) return;
        self->m_justCopied = false;
        self->updateControls();
    });
}

void TranscriptionDetailView::showInFolder() {
    if (const auto path = m_transcription.audioFileURL()) showInFileManager(*path);
}

void TranscriptionDetailView::togglePlayback() {
    if (m_player->isPlaying()) m_player->pause();
    else m_player->play();
}

void TranscriptionDetailView::updatePlayer() {
    const bool playing = m_player->isPlaying();
    m_playButton->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    const QString what = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    m_playButton->setAccessibleName(what);
    m_playButton->setToolTip(what + QStringLiteral(" (Ctrl+P)"));
    m_waveform->setState(m_player->waveformSamples(), m_player->currentTime(), m_player->duration(),
                         m_player->isLoadingWaveform());
    m_time->setText(formatClock(m_player->currentTime()) + QStringLiteral(" / ") + formatClock(m_player->duration()));
}

void TranscriptionDetailView::openAIPopover() {
    if (m_generatingPresetId) return;
    if (m_actions.generateVariation && isAIConfigured()) {
        QSet<QString> existing;
        for (const auto& v : m_variations) existing.insert(v.presetId);
        auto* picker = new HistoryPresetPicker(m_store, HistoryPresetPicker::variationPresets(m_store.rewritePresets()),
                                               existing, this);
        connect(picker, &HistoryPresetPicker::presetSelected, this, &TranscriptionDetailView::generateVariation);
        picker->popUp(m_aiButton, PopoverSide::above);
        return;
    }
    showNotConfiguredPopover();
}

void TranscriptionDetailView::showNotConfiguredPopover() {
    if (m_notConfigured) {
        m_notConfigured->close();
        return;
    }
    m_notConfigured = new QFrame(this, Qt::Popup);
    m_notConfigured->setObjectName(QStringLiteral("aiNotConfiguredPopover"));
    m_notConfigured->setAttribute(Qt::WA_DeleteOnClose);
    m_notConfigured->setFrameShape(QFrame::StyledPanel);
    m_notConfigured->setFixedWidth(260);
    auto* column = new QVBoxLayout(m_notConfigured);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* symbol = new QLabel(m_notConfigured);
    symbol->setPixmap(
        presetIconImage(QStringLiteral("sparkles"), 32, palette().color(QPalette::PlaceholderText)).pixmap(32, 32));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("AI Processing Not Configured"), m_notConfigured);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* note = new QLabel(QStringLiteral("Set up an AI provider in your mode settings to use AI text processing."),
                            m_notConfigured);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    auto* open = new QPushButton(QStringLiteral("Open Mode Settings"), m_notConfigured);
    open->setObjectName(QStringLiteral("openModeSettingsButton"));
    open->setDefault(true);
    open->setEnabled(bool(m_actions.openModeSettings));
    connect(open, &QPushButton::clicked, this, &TranscriptionDetailView::openModeSettings);
    column->addWidget(open);
    placePopover(m_notConfigured, m_aiButton, PopoverSide::above);
    m_notConfigured->show();
    open->setFocus();
}

void TranscriptionDetailView::showPresetPicker() {
    if (!m_actions.generateVariation || !isAIConfigured() || m_generatingPresetId) return;
    QSet<QString> existing;
    for (const auto& v : m_variations) existing.insert(v.presetId);
    auto* picker = new HistoryPresetPicker(m_store, HistoryPresetPicker::variationPresets(m_store.rewritePresets()),
                                           existing, this);
    connect(picker, &HistoryPresetPicker::presetSelected, this, &TranscriptionDetailView::generateVariation);
    QWidget* anchor = findChild<QPushButton*>(QStringLiteral("chip:add"));
    picker->popUp(anchor ? anchor : this, PopoverSide::below);
}

void TranscriptionDetailView::generateVariation(const RewritePreset& preset) {
    if (!m_actions.generateVariation || !isAIConfigured() || m_generatingPresetId) return;
    const QString presetId = preset.variationPresetId();
    m_generatingPresetId = presetId;
    m_generationToken = CancellationToken();
    const int serial = ++m_generationSerial;
    m_selectedChipId = presetId;
    rebuildChips();
    updateText();
    Q_EMIT selectedChipChanged(presetId);
    QPointer<TranscriptionDetailView> self(this);
    DataStore* store = &m_store;
    const QUuid entry = m_transcription.id;
    const CancellationToken token = *m_generationToken;
    m_actions.generateVariation(
        m_transcription, preset, modeAIOverride(), token,
        [self, store, entry, preset, presetId, serial, token](const std::optional<GeneratedVariation>& result) {
            // A cancelled generation keeps nothing, even when its answer still arrives.
            if (token.isCancelled()) return;
            // The view may be gone (another entry shown): the result is kept all the same.
            if (result)
                if (auto t = store->transcription(entry)) storeGeneratedVariation(*store, *t, preset, *result);
            if (!self || serial != self->m_generationSerial) return;
            self->finishGeneration();
            if (auto fresh = store->transcription(entry)) self->refresh(*fresh);
            if (result) self->selectChip(presetId);
        });
}

void TranscriptionDetailView::finishGeneration() {
    m_generatingPresetId.reset();
    m_generationToken.reset();
    m_showCancelButton = false;
    m_cancel->hide();
    rebuildChips();
    updateText();
}

void TranscriptionDetailView::cancelGeneration() {
    if (m_generationToken) m_generationToken->cancel();
    finishGeneration();
}

void TranscriptionDetailView::scheduleCancelButton() {
    m_showCancelButton = false;
    m_cancel->hide();
    const int serial = m_generationSerial;
    QPointer<TranscriptionDetailView> self(this);
    QTimer::singleShot(cancelButtonDelayMs, this, [self, serial] {
        if (!self || !self->m_generatingPresetId || serial != self->m_generationSerial) return;
        self->m_showCancelButton = true;
        self->m_cancel->show();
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
    if (m_isRetranscribing || m_generatingPresetId || !m_actions.retranscribe || !m_transcription.audioFileURL())
        return;
    m_isRetranscribing = true;
    updateControls();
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

void TranscriptionDetailView::openModeSettings() {
    if (m_notConfigured) m_notConfigured->close();
    if (m_actions.openModeSettings) m_actions.openModeSettings();
}

void TranscriptionDetailView::selectMode(const PowerModeConfig& mode) {
    m_selectedModeId = mode.id;
    if (m_modePicker) m_modePicker->close();
    updateModeButton();
    rebuildChips();  // the "+" chip and the AI button follow the mode's AI setup
    updateControls();
}

void TranscriptionDetailView::updateModeButton() {
    if (!m_modeButton) return;
    const auto mode = selectedModeConfig();
    // The emoji is drawn as the button's icon, in the colour emoji font.
    const QString emoji = mode && !mode->emoji.isEmpty() ? mode->emoji : QStringLiteral("⚙️");
    static_cast<ModeCapsuleButton*>(m_modeButton)->setMode(emoji, mode ? mode->name : QStringLiteral("Default"));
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
        auto* line = new QGridLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        QWidget* face = m_actions.modeCard ? m_actions.modeCard(mode, holder) : nullptr;
        auto* pick = qobject_cast<QAbstractButton*>(face);
        if (!pick) {
            delete face;
            pick = new QPushButton(mode.emoji + QStringLiteral("  ") + mode.name, holder);
            pick->setFont(emojiFont(pick->font()));  // the mode's emoji in colour
        }
        pick->setObjectName(QStringLiteral("mode_") + mode.id.toString(QUuid::WithoutBraces));
        connect(pick, &QAbstractButton::clicked, this, [this, mode] { selectMode(mode); });
        line->addWidget(pick, 0, 0);
        if (chosen && chosen->id == mode.id) {
            // Over the card's top-trailing corner; clicks go through to the card.
            auto* check = new PresetIconView(QStringLiteral("checkmark.circle.fill"), 20, holder);
            check->setColor(palette().color(QPalette::Highlight));
            check->setObjectName(QStringLiteral("selectedMode"));
            check->setFixedSize(20 + 2 * 12, 20 + 2 * 12);
            check->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(check, 0, 0, Qt::AlignTop | Qt::AlignRight);
        }
        rows->addWidget(holder);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    popup->resize(500, std::min(500, list->sizeHint().height() + 4));
    m_modePicker = popup;
    placePopover(popup, m_modeButton, PopoverSide::above);
    popup->show();
}

void TranscriptionDetailView::placeBanner() {
    const int room = std::max(0, width() - 32);
    const int w = std::min(room, std::max(m_banner->sizeHint().width(), m_banner->oneLineWidth()));
    const int h = m_banner->heightForWidth(w) > 0 ? m_banner->heightForWidth(w) : m_banner->sizeHint().height();
    m_banner->setGeometry((width() - w) / 2, 16, w, h);
}

void TranscriptionDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_banner->isVisible()) placeBanner();
}

void TranscriptionDetailView::showBanner(bool success, const QString& message) {
    m_banner->set(success, message.isEmpty() ? QStringLiteral("Re-transcription failed") : message);
    placeBanner();
    m_banner->show();
    m_banner->raise();
    m_showRetranscribeSuccess = success;
    updateControls();
    // Each banner's hide is its own and is never postponed.
    QPointer<TranscriptionDetailView> self(this);
    QTimer::singleShot(bannerMs, this, [self] {
        if (!self) return;
        self->m_banner->hide();
        self->m_showRetranscribeSuccess = false;
        self->updateControls();
    });
}

}  // namespace quillsong
