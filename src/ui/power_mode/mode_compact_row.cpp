#include "ui/power_mode/mode_compact_row.h"

#include "ui/common/card_background.h"

#include "ui/common/divider.h"
#include "model/ai_provider.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/plain_tooltip.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QPainterPath>
#include <QStyleOption>
#include <QVBoxLayout>

namespace quillsong {

QString modeLanguageText(const std::optional<QString>& code, const std::optional<TranscriptionModel>& model) {
    if (!code || *code == QLatin1String("auto")) return QStringLiteral("Auto");
    if (*code == QLatin1String("en")) return QStringLiteral("English");
    if (model) {
        const LanguageTable languages = model->supportedLanguages();
        if (languages.contains(*code)) return languages.value(*code);
    }
    return code->toUpper();
}

QString appCountText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 App") : QStringLiteral("%1 Apps").arg(count);
}

QString websiteCountText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 Website") : QStringLiteral("%1 Websites").arg(count);
}

namespace {

// The card behind a mode's summary.
constexpr CardStyle kCardStyle{false, 16, false};

QLabel* plainLabel(const QString& text, QWidget* parent, qreal scale = 1.0, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A small symbol and its text, as the lines of the card show them.
QWidget* symbolLine(const QString& symbol, const QString& text, qreal symbolSize, QWidget* parent, bool secondary,
                    const QString& objectName) {
    auto* line = new QWidget(parent);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (!symbol.isEmpty()) {
        auto* icon = new PresetIconView(symbol, symbolSize, line);
        icon->setColor(line->palette().color(QPalette::PlaceholderText));
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    QLabel* label = plainLabel(text, line, 0.9, secondary);
    label->setObjectName(objectName);
    row->addWidget(label, 1);
    return line;
}

// A column of the strip: a coloured symbol and lines of text, each with an optional
// symbol of its own.
QWidget* detailColumn(const QString& symbol, const QColor& tint, const QList<QPair<QString, QString>>& lines,
                      QWidget* parent) {
    auto* column = new QWidget(parent);
    column->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(column);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new PresetIconView(symbol, 12, column);
    icon->setColor(tint);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    for (int i = 0; i < lines.size(); ++i)
        texts->addWidget(symbolLine(lines[i].first, lines[i].second, 10, column, i > 0, QStringLiteral("detailLine")));
    row->addLayout(texts, 1);
    return column;
}

}  // namespace

ModeCompactRow::ModeCompactRow(const PowerModeConfig& config, const QList<TranscriptionModel>& models,
                               const QList<RewritePreset>& presets, QWidget* parent)
    : QAbstractButton(parent), m_config(config) {
    setObjectName(QStringLiteral("modeCard"));
    setAccessibleName(config.name);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);  // outlined under the pointer
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    std::optional<TranscriptionModel> model;
    if (config.selectedTranscriptionModelName)
        for (const TranscriptionModel& m : models)
            if (m.name() == *config.selectedTranscriptionModelName) {
                model = m;
                break;
            }
    std::optional<RewritePreset> preset;
    if (config.selectedPrompt) {
        const QUuid id = QUuid::fromString(*config.selectedPrompt);
        if (!id.isNull())
            for (const RewritePreset& p : presets)
                if (p.id == id) {
                    preset = p;
                    break;
                }
    }
    std::optional<AIProvider> aiProvider;
    if (config.isAIEnhancementEnabled && config.selectedAIProvider)
        aiProvider = aiProviderFromText(*config.selectedAIProvider);
    m_warning = !model && !aiProvider;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(cardShadowMargins(kCardStyle));
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 14, 16, 14);
    top->setSpacing(14);
    auto* badge = new ModeIconView(config.emoji, 24, this);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setFixedSize(48, 48);
    top->addWidget(badge);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    QLabel* name = plainLabel(config.name, this, 1.25);
    name->setObjectName(QStringLiteral("modeName"));
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    nameBlock->addWidget(name);
    auto* triggers = new QHBoxLayout;
    triggers->setSpacing(12);
    if (config.appConfigs && !config.appConfigs->isEmpty())
        triggers->addWidget(symbolLine(QStringLiteral("app.fill"), appCountText(config.appConfigs->size()), 11, this,
                                       true, QStringLiteral("triggerLine")));
    if (config.urlConfigs && !config.urlConfigs->isEmpty())
        triggers->addWidget(symbolLine(QStringLiteral("globe"), websiteCountText(config.urlConfigs->size()), 11, this,
                                       true, QStringLiteral("triggerLine")));
    if (triggers->count() > 0) {
        triggers->addStretch(1);
        nameBlock->addLayout(triggers);
    } else {
        delete triggers;
    }
    top->addLayout(nameBlock, 1);
    column->addLayout(top);

    auto* divider = new Divider(Qt::Horizontal, this);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(16, 10, 16, 10);
    strip->setSpacing(10);
    if (m_warning) {
        auto* icon = new PresetIconView(QStringLiteral("info.circle.fill"), 12, this);
        icon->setColor(QColor(0xff, 0x95, 0x00));
        strip->addWidget(icon);
        QLabel* warning = plainLabel(QStringLiteral("Set Up Transcription Model"), this, 0.9);
        warning->setObjectName(QStringLiteral("setUpWarning"));
        QPalette palette = warning->palette();
        palette.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
        warning->setPalette(palette);
        strip->addWidget(warning, 1);
    } else {
        const QList<QPair<QString, QString>> transcription{
            {{}, model ? displayName(model->provider()) : QStringLiteral("Default")},
            {{}, model ? model->displayName() : QStringLiteral("Default")},
            {QStringLiteral("globe"), modeLanguageText(config.selectedLanguage, model)}};
        strip->addWidget(detailColumn(QStringLiteral("waveform"), QColor(0x30, 0x9a, 0xd0), transcription, this), 1);
        if (aiProvider) {
            auto* line = new Divider(Qt::Vertical, this);
            strip->addWidget(line);
            QList<QPair<QString, QString>> ai{{{}, displayName(*aiProvider)}};
            if (config.selectedAIModel && !config.selectedAIModel->isEmpty()) ai.append({{}, *config.selectedAIModel});
            if (preset) ai.append({{}, preset->name});
            if (config.useScreenCapture)
                ai.append({QStringLiteral("camera.viewfinder"), QStringLiteral("Deep Context")});
            strip->addWidget(detailColumn(QStringLiteral("sparkles"), QColor(0xaf, 0x52, 0xde), ai, this), 1);
        }
    }
    column->addLayout(strip);
}

QStringList ModeCompactRow::detailTexts() const {
    QStringList texts;
    for (const QLabel* label : findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("detailLine") || label->objectName() == QLatin1String("setUpWarning"))
            texts << label->text();
    return texts;
}

QSize ModeCompactRow::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(400, 130); }

void ModeCompactRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect() - cardShadowMargins(kCardStyle));
    paintCardBackground(painter, card, kCardStyle, palette());
    QPainterPath path;
    path.addRoundedRect(card, kCardStyle.cornerRadius, kCardStyle.cornerRadius);
    // The strip under the divider is tinted.
    const QList<QFrame*> lines = findChildren<QFrame*>();
    for (const QFrame* line : lines)
        if (line->frameShape() == QFrame::HLine) {
            painter.save();
            painter.setClipPath(path);
            QColor tint = palette().color(QPalette::Text);
            tint.setAlphaF(0.05f);
            painter.fillRect(QRectF(card.left(), line->geometry().bottom(), card.width(), card.bottom()), tint);
            painter.restore();
            break;
        }
    if (hasFocus() || underMouse()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

AddIconButton::AddIconButton(const QString& helpText, QWidget* parent) : QAbstractButton(parent) {
    setToolTip(plainToolTip(helpText));
    setAccessibleName(helpText);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void AddIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::PlaceholderText);
    if (!isEnabled()) fill.setAlphaF(0.35);
    else if (hasFocus()) fill = palette().color(QPalette::Highlight);
    const qreal side = std::min(width(), height()) - 4;
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    painter.setPen(QPen(palette().color(QPalette::Base), 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    const qreal arm = side * 0.25;
    painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
}

AppGridItem::AppGridItem(const QIcon& icon, const QString& name, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_selected(isSelected) {
    setText(name);
    setAccessibleName(name);
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void AppGridItem::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void AppGridItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cell = QRectF(rect()).adjusted(3, 3, -3, -3);
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_selected) {
        QColor fill = accent;
        fill.setAlphaF(0.1);
        painter.setBrush(fill);
        painter.setPen(QPen(accent, 1));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(hasFocus() ? QPen(accent, 1, Qt::DotLine) : Qt::NoPen);
    }
    painter.drawRoundedRect(cell, 10, 10);
    const QRect iconRect(int(cell.center().x()) - 20, int(cell.top()) + 6, 40, 40);
    if (!m_icon.isNull()) m_icon.paint(&painter, iconRect);
    else paintModeIcon(painter, iconRect, QString(), 40, palette().color(QPalette::Text));
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    // Two lines at most, wrapped at words; a longer name ends its second line with an ellipsis.
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineWidth = int(cell.width()) - 4;
    QTextLayout layout(text(), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        lines << (i == 0 ? text().mid(line.textStart(), line.textLength()).trimmed()
                         : metrics.elidedText(text().mid(line.textStart()).simplified(), Qt::ElideRight, lineWidth));
    }
    layout.endLayout();
    qreal y = iconRect.bottom() + 6;
    for (const QString& line : std::as_const(lines)) {
        painter.drawText(QRectF(cell.left() + 2, y, lineWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         line);
        y += metrics.lineSpacing();
    }
}

namespace {
class RemoveButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::PlaceholderText);
        if (hasFocus() || underMouse()) fill = palette().color(QPalette::Highlight);
        const QRectF circle = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        painter.setPen(QPen(palette().color(QPalette::Base), 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF cross =
            circle.adjusted(circle.width() * 0.3, circle.height() * 0.3, -circle.width() * 0.3, -circle.height() * 0.3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};
}  // namespace

QAbstractButton* makeRemoveButton(const QString& accessibleName, QWidget* parent) {
    auto* button = new RemoveButton(parent);
    button->setAccessibleName(accessibleName);
    button->setToolTip(plainToolTip(accessibleName));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedSize(18, 18);
    button->setAttribute(Qt::WA_Hover);
    return button;
}

}  // namespace quillsong
