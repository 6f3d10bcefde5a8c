#include "ui/settings/expandable_settings_row.h"

#include "ui/settings/settings_widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {

ExpandableSettingsRow::ExpandableSettingsRow(const QString& label, std::function<bool()> isEnabled,
                                             std::function<void(bool)> setEnabled, std::optional<QString> infoMessage,
                                             std::optional<QString> infoURL, QWidget* parent)
    : QWidget(parent), m_isEnabled(std::move(isEnabled)), m_setEnabled(std::move(setEnabled)) {
    setObjectName(QStringLiteral("expandableRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 2, 0, 2);
    header->setSpacing(4);
    m_toggle = new QCheckBox(label, m_header);
    header->addWidget(m_toggle);
    if (infoMessage) header->addWidget(new InfoTip(*infoMessage, infoURL.value_or(QString()), m_header));
    header->addStretch();
    m_chevron = new QToolButton(m_header);
    m_chevron->setObjectName(QStringLiteral("chevron"));
    m_chevron->setAutoRaise(true);
    m_chevron->setAccessibleName(label + QStringLiteral(" details"));
    header->addWidget(m_chevron);
    m_header->installEventFilter(this);
    column->addWidget(m_header);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("panel"));
    m_contentLayout = new QVBoxLayout(m_panel);
    m_contentLayout->setContentsMargins(4, 12, 0, 0);
    m_contentLayout->setSpacing(8);
    column->addWidget(m_panel);

    m_enabled = m_isEnabled();
    m_toggle->setChecked(m_enabled);
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (on == m_enabled) return;
        m_setEnabled(on);
        sync();  // for flags whose owner does not announce the change
    });
    connect(m_chevron, &QToolButton::clicked, this, &ExpandableSettingsRow::tapHeader);
    updatePanel();
}

void ExpandableSettingsRow::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    updatePanel();
    Q_EMIT expandedChanged(expanded);
}

void ExpandableSettingsRow::sync() {
    const bool value = m_isEnabled();
    if (m_toggle->isChecked() != value) {
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(value);
    }
    if (value == m_enabled) return;
    m_enabled = value;
    m_handlingToggleChange = true;
    setExpanded(value);
    updatePanel();
    QPointer<ExpandableSettingsRow> self(this);
    QTimer::singleShot(toggleSettleMs, this, [self] {
        if (self) self->m_handlingToggleChange = false;
    });
}

void ExpandableSettingsRow::tapHeader() {
    if (m_handlingToggleChange || !m_enabled) return;
    setExpanded(!m_expanded);
}

bool ExpandableSettingsRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        tapHeader();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ExpandableSettingsRow::updatePanel() {
    const bool shown = isPanelShown();
    m_panel->setVisible(shown);
    m_chevron->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    m_chevron->setEnabled(m_enabled);
}

}  // namespace quillsong
