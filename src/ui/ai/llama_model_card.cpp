#include "ui/ai/llama_model_card.h"

#include "ui/common/preset_icon_view.h"

#include "ui/common/busy_spinner.h"
#include "ui/ai/ai_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <algorithm>

namespace quillsong {
namespace {

// One fact after its symbol; what it measures is its tooltip and accessible name.
QWidget* tag(const QString& symbol, const QString& what, const QString& text, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setToolTip(what);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* label = new QLabel(text, holder);
    label->setAccessibleName(what + QStringLiteral(": ") + text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    auto* icon = new PresetIconView(symbol, 11, holder);
    icon->setColor(label->palette().color(QPalette::PlaceholderText));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(label);
    return holder;
}

QPushButton* button(const QString& text, const char* name, const std::function<void()>& action, QWidget* parent,
                    bool prominent = false) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setDefault(prominent);
    QObject::connect(b, &QPushButton::clicked, parent, [action] {
        if (action) action();
    });
    return b;
}

}  // namespace

QString LlamaModelCard::percentText(double fraction) {
    // Rounded like a percent format: 0.999 reads 100% while the bar is not yet full.
    return QLocale().toString(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)) + QStringLiteral("%");
}

LlamaModelCard::LlamaModelCard(const LlamaModelDefinition& definition, const LocalModelState& state, bool isActive,
                               Actions actions, QWidget* parent)
    : QFrame(parent), m_active(isActive) {
    setObjectName(QStringLiteral("llamaModelCard_") + definition.id);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* name = new QLabel(definition.displayName, this);
    name->setTextFormat(Qt::PlainText);
    QFont nf = name->font();
    nf.setBold(true);
    name->setFont(nf);
    column->addWidget(name);
    auto* description = new QLabel(definition.description, this);
    description->setTextFormat(Qt::PlainText);
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setWordWrap(true);
    column->addWidget(description);
    if (state.kind() == LocalModelState::Kind::error) {
        auto* error = new QLabel(state.message(), this);
        error->setObjectName(QStringLiteral("modelError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setFont(captionFont(error->font()));
        error->setStyleSheet(QStringLiteral("color: #ff3b30"));
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(error);
    }
    auto* facts = new QHBoxLayout;
    facts->setSpacing(12);
    facts->addWidget(tag(QStringLiteral("internaldrive"), QStringLiteral("Disk size"), definition.diskSize, this));
    facts->addWidget(tag(QStringLiteral("memorychip"), QStringLiteral("Memory"), definition.ramUsage, this));
    facts->addWidget(tag(QStringLiteral("speedometer"), QStringLiteral("Speed"), definition.speed, this));
    facts->addStretch();
    column->addLayout(facts);
    row->addLayout(column, 1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    switch (state.kind()) {
    case LocalModelState::Kind::notDownloaded:
    case LocalModelState::Kind::error:
        controls->addWidget(button(QStringLiteral("Download"), "downloadButton", actions.onDownload, this));
        break;
    case LocalModelState::Kind::downloading: {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(6);
        auto* bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("downloadProgress"));
        bar->setRange(0, 1000);
        bar->setValue(int(std::floor(std::clamp(state.fraction(), 0.0, 1.0) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        stack->addWidget(bar, 0, Qt::AlignRight);
        auto* line = new QHBoxLayout;
        auto* percent = new QLabel(percentText(state.fraction()), this);
        percent->setObjectName(QStringLiteral("downloadPercent"));
        QFont pf = captionFont(percent->font());
        pf.setStyleHint(QFont::Monospace);
        pf.setFamily(QStringLiteral("monospace"));
        percent->setFont(pf);
        percent->setForegroundRole(QPalette::PlaceholderText);
        line->addStretch();
        line->addWidget(percent);
        line->addWidget(button(QStringLiteral("Cancel"), "cancelButton", actions.onCancelDownload, this));
        stack->addLayout(line);
        controls->addLayout(stack);
        break;
    }
    case LocalModelState::Kind::downloaded:
        controls->addWidget(button(QStringLiteral("Use Model"), "useModelButton", actions.onUseModel, this, true));
        controls->addWidget(button(QStringLiteral("Delete"), "deleteButton", actions.onDelete, this));
        break;
    case LocalModelState::Kind::loading: {
        controls->setSpacing(4);
        controls->addWidget(new BusySpinner(12, this));
        auto* loading = new QLabel(QStringLiteral("Loading..."), this);
        loading->setObjectName(QStringLiteral("loadingLabel"));
        loading->setFont(captionFont(loading->font()));
        loading->setForegroundRole(QPalette::PlaceholderText);
        controls->addWidget(loading);
        break;
    }
    case LocalModelState::Kind::loaded: {
        auto* active = new QLabel(QStringLiteral("Active"), this);
        active->setObjectName(QStringLiteral("activeLabel"));
        QFont af = active->font();
        af.setBold(true);
        active->setFont(af);
        active->setStyleSheet(QStringLiteral("color: #34c759"));
        controls->addWidget(active);
        controls->addWidget(button(QStringLiteral("Delete"), "deleteButton", actions.onDelete, this));
        break;
    }
    }
    row->addLayout(controls);
}

void LlamaModelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    if (m_active) {
        p.setPen(QPen(StatusColors::green, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    }
}

}  // namespace quillsong
