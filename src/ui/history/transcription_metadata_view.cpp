#include "ui/history/transcription_metadata_view.h"

#include "ui/common/card_background.h"
#include "ui/common/divider.h"
#include "ui/common/elided_label.h"
#include "ui/common/preset_icon_view.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "ui/history/format_duration.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
// A details row: symbol, label and value on one line while they fit; in a narrow pane
// the value moves under the label, right-aligned, and is cut in its middle only when
// even that line is too short for it.
class DetailsRow : public QWidget {
public:
    DetailsRow(PresetIconView* symbol, QLabel* label, ElidedLabel* value, QWidget* parent)
        : QWidget(parent), m_symbol(symbol), m_label(label), m_value(value) {
        for (QWidget* w : {static_cast<QWidget*>(symbol), static_cast<QWidget*>(label), static_cast<QWidget*>(value)})
            w->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return QSize(labelEnd() + kGap + m_value->sizeHint().width(), lineHeight()); }
    QSize minimumSizeHint() const override { return QSize(labelEnd(), lineHeight()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return fitsOneLine(width) ? lineHeight() : lineHeight() + 2 + m_value->sizeHint().height();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int h = lineHeight();
        m_symbol->setGeometry(0, (h - 20) / 2, 20, 20);
        const int labelWidth = std::min(m_label->sizeHint().width(), std::max(0, width() - kSymbol - kGap));
        m_label->setGeometry(kSymbol + kGap, (h - m_label->sizeHint().height()) / 2, labelWidth,
                             m_label->sizeHint().height());
        const int valueHeight = m_value->sizeHint().height();
        if (fitsOneLine(width())) {
            const int left = labelEnd() + kGap;
            m_value->setGeometry(left, (h - valueHeight) / 2, width() - left, valueHeight);
        } else {
            m_value->setGeometry(kSymbol + kGap, h + 2, std::max(0, width() - kSymbol - kGap), valueHeight);
        }
    }

private:
    static constexpr int kSymbol = 20;
    static constexpr int kGap = 8;
    int labelEnd() const { return kSymbol + kGap + m_label->sizeHint().width(); }
    int lineHeight() const { return std::max({20, m_label->sizeHint().height(), m_value->sizeHint().height()}); }
    bool fitsOneLine(int width) const { return labelEnd() + kGap + m_value->sizeHint().width() <= width; }

    PresetIconView* m_symbol;
    QLabel* m_label;
    ElidedLabel* m_value;
};

}  // namespace

TranscriptionMetadataView::TranscriptionMetadataView(const Transcription& transcription,
                                                     std::optional<TranscriptionVariation> variation,
                                                     UserDefaults* defaults, QWidget* parent)
    : QScrollArea(parent), m_transcription(transcription), m_variation(std::move(variation)), m_defaults(defaults) {
    setObjectName(QStringLiteral("metadataView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (m_defaults)
        connect(m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
            if (key == settings::showAIRequestInHistory) rebuild();
        });
    rebuild();
}

std::optional<QString> TranscriptionMetadataView::modeText(const Transcription& t) {
    if (!t.powerModeEmoji && !t.powerModeName) return std::nullopt;
    const QString emoji = t.powerModeEmoji.value_or(QString()).trimmed();
    const QString name = t.powerModeName.value_or(QString()).trimmed();
    if (!emoji.isEmpty() && !name.isEmpty()) return emoji + QLatin1Char(' ') + name;
    if (!emoji.isEmpty()) return emoji;
    if (!name.isEmpty()) return name;
    return std::nullopt;
}

QList<TranscriptionMetadataView::Row> TranscriptionMetadataView::rows(const Transcription& t,
                                                                      const std::optional<TranscriptionVariation>& v) {
    QList<Row> out;
    out << Row{QStringLiteral("calendar"), QStringLiteral("Date"), formatShortDateTime(t.timestamp)};
    out << Row{};
    out << Row{QStringLiteral("hourglass"), QStringLiteral("Audio Duration"), formatDuration(t.audioDuration)};
    if (t.transcriptionProviderName)
        out << Row{QStringLiteral("waveform"), QStringLiteral("Transcription Provider"), *t.transcriptionProviderName};
    if (t.transcriptionModelName)
        out << Row{QStringLiteral("character.bubble"), QStringLiteral("Transcription Model"),
                   *t.transcriptionModelName};
    std::optional<QString> provider = v && v->aiProviderName ? v->aiProviderName : t.aiProviderName;
    std::optional<QString> model = v && v->aiModelName ? v->aiModelName : t.aiEnhancementModelName;
    std::optional<QString> preset = v ? std::optional<QString>(v->presetDisplayName) : t.promptName;
    if (provider) {
        out << Row{};
        out << Row{QStringLiteral("sparkles"), QStringLiteral("AI Provider"), *provider};
    }
    if (model) out << Row{QStringLiteral("wand.and.sparkles"), QStringLiteral("AI Model"), *model};
    if (preset) out << Row{QStringLiteral("text.bubble.fill"), QStringLiteral("Preset"), *preset};
    if (auto mode = modeText(t)) out << Row{QStringLiteral("bolt.fill"), QStringLiteral("Mode"), *mode};
    return out;
}

std::optional<TranscriptionMetadataView::Request> TranscriptionMetadataView::request(
    const Transcription& t, const std::optional<TranscriptionVariation>& v) {
    if (v && (v->aiRequestSystemMessage || v->aiRequestUserMessage))
        return Request{v->aiRequestSystemMessage, v->aiRequestUserMessage};
    if (t.aiRequestSystemMessage || t.aiRequestUserMessage)
        return Request{t.aiRequestSystemMessage, t.aiRequestUserMessage};
    return std::nullopt;
}

void TranscriptionMetadataView::rebuild() {
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    QFont titleFont = font();
    titleFont.setBold(true);
    auto* title = plainLabel(QStringLiteral("Details"), content);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* card = new CardBackground(CardStyle{false, 12, false}, content);
    card->setObjectName(QStringLiteral("detailsCard"));
    auto* rowsLayout = new QVBoxLayout(card);
    rowsLayout->setContentsMargins(14, 14, 14, 14);
    rowsLayout->setSpacing(8);
    for (const Row& row : rows(m_transcription, m_variation)) {
        if (row.symbol.isEmpty()) {
            auto* line = new Divider(Qt::Horizontal, card);
            rowsLayout->addWidget(line);
            continue;
        }
        auto* symbol = new PresetIconView(row.symbol, 12, card);
        symbol->setObjectName(QStringLiteral("symbol:") + row.label);
        symbol->setColor(palette().color(QPalette::PlaceholderText));
        auto* label = plainLabel(row.label, card);
        label->setObjectName(QStringLiteral("label:") + row.label);
        label->setForegroundRole(QPalette::PlaceholderText);
        QFont medium = label->font();
        medium.setWeight(QFont::Medium);
        label->setFont(medium);
        // The label keeps its whole text; a long value gives way, cut in its middle
        // with the whole value as its tooltip.
        label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        auto* value = new ElidedLabel(row.value, card);
        QFont bold = value->font();
        bold.setWeight(QFont::DemiBold);
        value->setFont(bold);
        value->setObjectName(QStringLiteral("value:") + row.label);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The mode's emoji in colour.
        if (row.label == QLatin1String("Mode")) value->setFont(emojiFont(value->font()));
        rowsLayout->addWidget(new DetailsRow(symbol, label, value, card));
    }
    column->addWidget(card);

    const auto req = request(m_transcription, m_variation);
    if (m_defaults && m_defaults->boolValue(settings::showAIRequestInHistory) && req) {
        auto* requestTitle = plainLabel(QStringLiteral("AI Request"), content);
        requestTitle->setFont(titleFont);
        column->addWidget(requestTitle);
        auto* requestCard = new QFrame(content);
        requestCard->setObjectName(QStringLiteral("aiRequestCard"));
        requestCard->setFrameShape(QFrame::StyledPanel);
        requestCard->setMinimumHeight(250);
        auto* blocks = new QVBoxLayout(requestCard);
        blocks->setContentsMargins(14, 14, 14, 14);
        blocks->setSpacing(12);
        auto addBlock = [&](const QString& name, const std::optional<QString>& message) {
            if (!message || message->isEmpty()) return;
            blocks->addWidget(plainLabel(name, requestCard));
            auto* body = plainLabel(*message, requestCard);
            body->setObjectName(name);
            body->setWordWrap(true);
            body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            blocks->addWidget(body);
        };
        addBlock(QStringLiteral("System Prompt"), req->systemMessage);
        addBlock(QStringLiteral("User Message"), req->userMessage);
        blocks->addStretch(1);
        column->addWidget(requestCard);
    }
    column->addStretch(1);
    setWidget(content);
}

}  // namespace quillsong
