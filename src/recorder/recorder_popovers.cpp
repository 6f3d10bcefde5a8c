#include "recorder/recorder_popovers.h"

#include "ui/common/preset_icon_view.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillsong {
namespace {

constexpr int kInset = 12;

QColor white(double opacity) {
    QColor c = Qt::white;
    c.setAlphaF(opacity);
    return c;
}

QFont pixelFont(int px, QFont::Weight weight, const QFont& base = QFont()) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, white(0.1));
    line->setPalette(pal);
    return line;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

void darkBackground(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    w->setPalette(pal);
}

// Draws `text` elided on one line; it is never read as markup.
void drawLine(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color) {
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, qFloor(r.width()));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void paintRowBackground(QPainter& p, const QRect& r, bool selected) {
    if (!selected) return;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(r), 4, 4);
    p.fillPath(clip, white(0.1));
}

}  // namespace

EnhancementPromptRow::EnhancementPromptRow(RecorderPreset prompt, bool isSelected, bool isDisabled, QWidget* parent)
    : QAbstractButton(parent), m_prompt(std::move(prompt)), m_isSelected(isSelected), m_isDisabled(isDisabled) {
    setObjectName(QStringLiteral("enhancementPromptRow"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(m_prompt.name);
}

QSize EnhancementPromptRow::sizeHint() const {
    const int lines = m_prompt.presetDescription.isEmpty() ? 15 : 15 + 1 + 13;
    return QSize(EnhancementPromptPopover::popoverWidth - 2 * kInset, lines + 8);
}

void EnhancementPromptRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRowBackground(p, rect(), m_isSelected);
    const QRectF content = QRectF(rect()).adjusted(8, 4, -8, -4);
    paintPresetIcon(p, QRectF(content.left(), content.top(), 14, content.height()), m_prompt.icon, 14,
                    white(m_isDisabled ? 0.4 : 0.7));
    double right = content.right();
    if (m_isSelected) {
        QColor green(52, 199, 89);
        green.setAlphaF(m_isDisabled ? 0.7 : 1.0);
        paintPresetIcon(p, QRectF(right - 10, content.top(), 10, content.height()), QStringLiteral("checkmark"), 10,
                        green);
        right -= 10 + 8;
    }
    const double x = content.left() + 14 + 8;
    const QRectF textArea(x, content.top(), right - x, content.height());
    if (m_prompt.presetDescription.isEmpty()) {
        drawLine(p, textArea, m_prompt.name, pixelFont(12, QFont::Normal, font()), white(m_isDisabled ? 0.4 : 0.9));
    } else {
        drawLine(p, QRectF(textArea.left(), textArea.top(), textArea.width(), 15), m_prompt.name,
                 pixelFont(12, QFont::Normal, font()), white(m_isDisabled ? 0.4 : 0.9));
        drawLine(p, QRectF(textArea.left(), textArea.top() + 16, textArea.width(), 13), m_prompt.presetDescription,
                 pixelFont(10, QFont::Normal, font()), white(m_isDisabled ? 0.25 : 0.5));
    }
}

EnhancementPromptPopover::EnhancementPromptPopover(RecorderController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("enhancementPromptPopover"));
    darkBackground(this);
    setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(kInset, 8, kInset, 0);
    header->setSpacing(8);
    m_toggle = new QCheckBox(QStringLiteral("AI Processing"), this);
    m_toggle->setObjectName(QStringLiteral("aiProcessingToggle"));
    m_toggle->setFocusPolicy(Qt::NoFocus);
    m_toggle->setFont(pixelFont(13, QFont::DemiBold, font()));
    QPalette pal = m_toggle->palette();
    pal.setColor(QPalette::WindowText, white(0.9));
    m_toggle->setPalette(pal);
    header->addWidget(m_toggle);
    header->addStretch();
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    darkBackground(m_scroll->viewport());
    layout->addWidget(m_scroll);

    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (m_controller && m_controller->isEnhancementEnabled() != on) m_controller->setEnhancementEnabled(on);
    });
    if (controller) {
        connect(controller, &RecorderController::enhancementChanged, this, [this] { rebuild(); });
        connect(controller, &RecorderController::selectedPresetIdChanged, this, [this] {
            loadSelection();
            rebuild();
        });
    }
    loadSelection();
    rebuild();
}

void EnhancementPromptPopover::loadSelection() {
    m_selected.reset();
    if (!m_controller) return;
    if (const auto id = m_controller->selectedPresetId()) m_selected = m_controller->fetchPreset(*id);
}

void EnhancementPromptPopover::rebuild() {
    const bool enabled = m_controller && m_controller->isEnhancementEnabled();
    {
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(enabled);
    }
    const QList<RecorderPreset> presets = m_controller ? m_controller->fetchAllPresets() : QList<RecorderPreset>{};

    auto* list = new QWidget;
    darkBackground(list);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(kInset, 0, kInset, 0);
    rows->setSpacing(4);
    const auto addRow = [&](const RecorderPreset& preset) {
        const bool selected = m_selected && m_selected->id == preset.id;
        auto* row = new EnhancementPromptRow(preset, selected, !enabled, list);
        connect(row, &QAbstractButton::clicked, this, [this, preset] { choose(preset); });
        rows->addWidget(row);
    };
    QList<RecorderPreset> favorites;
    for (const RecorderPreset& preset : presets)
        if (preset.isFavorite && !preset.isHidden) favorites.append(preset);
    if (!favorites.isEmpty()) {
        auto* heading =
            plainLabel(QStringLiteral("FAVORITES"), pixelFont(9, QFont::DemiBold, font()), white(0.4), list);
        heading->setObjectName(QStringLiteral("favoritesHeading"));
        heading->setContentsMargins(8, 4, 8, 0);
        rows->addWidget(heading);
        for (const RecorderPreset& preset : favorites) addRow(preset);
        auto* line = divider(list);
        line->setObjectName(QStringLiteral("favoritesDivider"));
        rows->addSpacing(2);
        rows->addWidget(line);
        rows->addSpacing(2);
    }
    for (const RecorderPreset& preset : presets) addRow(preset);
    rows->addStretch();

    // A row of the old list may be the one whose click led here: let it finish first.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(list);
    m_list = list;
    // The list takes what it needs, up to the popover's height limit.
    const int chrome = 8 + 8 + m_toggle->sizeHint().height() + 8 + 8 + 1 + 8;
    m_scroll->setFixedHeight(std::max(0, std::min(list->sizeHint().height(), maxHeight - chrome)));
    adjustSize();
}

QSize EnhancementPromptPopover::sizeHint() const {
    QSize s = QWidget::sizeHint();
    s.setWidth(popoverWidth);
    s.setHeight(std::min(s.height(), maxHeight));
    return s;
}

void EnhancementPromptPopover::choose(const RecorderPreset& preset) {
    if (!m_controller) return;
    // The row is rebuilt by the change signals below: work on copies.
    const RecorderPreset chosen = preset;
    QPointer<EnhancementPromptPopover> self(this);
    if (!m_controller->isEnhancementEnabled()) m_controller->setEnhancementEnabled(true);
    if (!self || !m_controller) return;
    m_controller->selectPreset(chosen);
    if (!self) return;
    m_selected = chosen;
    rebuild();
}

PowerModeRow::PowerModeRow(RecorderPowerMode mode, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_mode(std::move(mode)), m_isSelected(isSelected) {
    setObjectName(QStringLiteral("powerModeRow"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(m_mode.name);
}

QSize PowerModeRow::sizeHint() const { return QSize(EnhancementPromptPopover::popoverWidth - 2 * kInset, 24); }

void PowerModeRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRowBackground(p, rect(), m_isSelected);
    const QRectF content = QRectF(rect()).adjusted(8, 4, -8, -4);
    paintModeIcon(p, QRectF(content.left(), content.top(), 16, content.height()), m_mode.emoji, 14, Qt::white);
    drawLine(p, QRectF(content.left() + 24, content.top(), content.width() - 24, content.height()), m_mode.name,
             pixelFont(12, QFont::Normal, font()), white(0.9));
}

PowerModePopover::PowerModePopover(RecorderController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("powerModePopover"));
    darkBackground(this);
    setFixedWidth(EnhancementPromptPopover::popoverWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, 8, kInset, 8);
    layout->setSpacing(8);
    auto* title = plainLabel(QStringLiteral("Select Mode"), pixelFont(13, QFont::DemiBold, font()), white(0.9), this);
    title->setObjectName(QStringLiteral("powerModeTitle"));
    layout->addWidget(title);
    layout->addWidget(divider(this));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    layout->addLayout(m_rows);
    if (controller) connect(controller, &RecorderController::powerModesChanged, this, [this] { rebuild(); });
    rebuild();
}

void PowerModePopover::rebuild() {
    // The clicked row may be on the stack below us: delete it later.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!m_controller) return;
    const auto active = m_controller->activePowerMode();
    for (const RecorderPowerMode& mode : m_controller->powerModes()) {
        const bool selected = (m_selectedId && *m_selectedId == mode.id) || (active && active->id == mode.id);
        auto* row = new PowerModeRow(mode, selected, this);
        connect(row, &QAbstractButton::clicked, this, [this, id = mode.id] {
            m_selectedId = id;
            if (m_controller) m_controller->activatePowerMode(id);
        });
        m_rows->addWidget(row);
    }
    adjustSize();
}

}  // namespace quillsong
