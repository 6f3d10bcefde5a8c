#include "ui/ai/env_var_info_button.h"
#include "ui/common/divider.h"
#include "ui/common/popover_placement.h"

#include "ui/ai/ai_widgets.h"
#include "ui/common/preset_icon_view.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillsong {

const QList<QPair<QString, QString>>& EnvVarInfoButton::supportedVariables() {
    static const QList<QPair<QString, QString>> rows{
        {QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("Anthropic")},
        {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("OpenAI")},
        {QStringLiteral("GEMINI_API_KEY"), QStringLiteral("Gemini")},
        {QStringLiteral("GROQ_API_KEY"), QStringLiteral("Groq")},
        {QStringLiteral("DEEPGRAM_API_KEY"), QStringLiteral("Deepgram")},
        {QStringLiteral("ELEVENLABS_API_KEY"), QStringLiteral("ElevenLabs")},
        {QStringLiteral("MISTRAL_API_KEY"), QStringLiteral("Mistral")},
        {QStringLiteral("OPENROUTER_API_KEY"), QStringLiteral("OpenRouter")},
        {QStringLiteral("CEREBRAS_API_KEY"), QStringLiteral("Cerebras")},
        {QStringLiteral("XAI_API_KEY"), QStringLiteral("Grok (xAI)")},
        {QStringLiteral("SONIOX_API_KEY"), QStringLiteral("Soniox")},
        {QStringLiteral("VERCEL_API_KEY"), QStringLiteral("Vercel AI Gateway")},
        {QStringLiteral("HF_TOKEN"), QStringLiteral("HuggingFace")},
        {QStringLiteral("ZAI_API_KEY"), QStringLiteral("Z.AI")},
        {QStringLiteral("MOONSHOT_API_KEY"), QStringLiteral("Kimi (Moonshot)")},
    };
    return rows;
}

EnvVarInfoButton::EnvVarInfoButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("envVarInfoButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("About environment variable API keys"));
    connect(this, &QToolButton::clicked, this, [this] { setShowingPopover(!isShowingPopover()); });
}

EnvVarInfoButton::~EnvVarInfoButton() { delete m_popover; }

void EnvVarInfoButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPresetIcon(p, rect(), QStringLiteral("info.circle.fill"), 15, palette().color(QPalette::WindowText));
}

bool EnvVarInfoButton::isShowingPopover() const { return m_popover && m_popover->isVisible(); }

void EnvVarInfoButton::setShowingPopover(bool showing) {
    if (!showing) {
        if (m_popover) m_popover->hide();
        return;
    }
    if (isShowingPopover()) return;
    delete m_popover;
    m_popover = new QFrame(nullptr, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("envVarPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedWidth(340 + 24);
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto text = [this](const QString& t, qreal scale, bool bold, bool secondary) {
        auto* label = new QLabel(t, m_popover);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont f = label->font();
        f.setPointSizeF(f.pointSizeF() * scale);
        f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        label->setFont(f);
        if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
        return label;
    };
    auto line = [this] {
        auto* l = new Divider(Qt::Horizontal, m_popover);
        return l;
    };
    layout->addWidget(text(QStringLiteral("Environment Variable API Keys"), 1.1, true, false));
    layout->addWidget(text(QStringLiteral("Add API keys to your shell profile (~/.profile, ~/.bashrc or ~/.zshrc) and "
                                          "they'll be detected automatically. Keyring keys always take priority."),
                           0.95, false, true));
    layout->addWidget(line());
    layout->addWidget(text(QStringLiteral("Supported variables:"), 1.0, true, false));
    auto* scroll = new QScrollArea(m_popover);
    scroll->setObjectName(QStringLiteral("variablesList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(220);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    QFont mono = captionFont(font());
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    for (const auto& [variable, provider] : supportedVariables()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* name = new QLabel(variable, list);
        name->setObjectName(QStringLiteral("variableName"));
        name->setFont(mono);
        name->setStyleSheet(QStringLiteral("color: #0a84ff"));
        row->addWidget(name);
        auto* who = new QLabel(QStringLiteral("— ") + provider, list);
        who->setFont(captionFont(font()));
        who->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(who);
        row->addStretch();
        rows->addLayout(row);
    }
    scroll->setWidget(list);
    layout->addWidget(scroll);
    layout->addWidget(line());
    layout->addWidget(text(QStringLiteral("Example:"), 1.0, true, false));
    auto* example = new QLabel(QStringLiteral("export ANTHROPIC_API_KEY=sk-ant-..."), m_popover);
    example->setObjectName(QStringLiteral("exampleLine"));
    example->setFont(mono);
    example->setContentsMargins(6, 6, 6, 6);
    example->setAutoFillBackground(true);
    example->setBackgroundRole(QPalette::AlternateBase);
    layout->addWidget(example);
    auto* restart = text(QStringLiteral("Restart the app after adding new variables."), 0.85, false, true);
    layout->addWidget(restart);
    placePopover(m_popover, this, PopoverSide::trailing);
    m_popover->show();
}

}  // namespace quillsong
