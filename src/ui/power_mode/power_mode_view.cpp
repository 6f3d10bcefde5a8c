#include "ui/power_mode/power_mode_view.h"

#include "engines/local_model_library.h"
#include "enhancement/ai_enhancement_service.h"
#include "power_mode/power_mode_manager.h"
#include "ui/common/ui_icons.h"
#include "ui/power_mode/mode_compact_row.h"
#include "ui/settings/settings_widgets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quillsong {

namespace {
// Where the documentation of Power Modes lives.
const QString kDocsPage = QStringLiteral("https://quillsong.app/docs/power-mode");
}  // namespace

PowerModeView::PowerModeView(PowerModeServices services, QWidget* parent) : QWidget(parent), m_s(std::move(services)) {
    setObjectName(QStringLiteral("powerModeView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto* list = new QWidget(m_stack);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 20, 24, 12);
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Modes"), list);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    big.setBold(true);
    title->setFont(big);
    header->addWidget(title);
    header->addWidget(
        new InfoTip(QStringLiteral("Automatically apply custom configurations based on the app/website you are using."),
                    kDocsPage, list));
    header->addStretch(1);
    auto* add = new QPushButton(QStringLiteral("Add Mode"), list);
    add->setObjectName(QStringLiteral("addModeButton"));
    add->setAutoDefault(false);
    add->setCursor(Qt::PointingHandCursor);
    // The page's main action, in the accent colour.
    add->setIcon(QIcon(monochromePixmap(ownIcon(UiSymbol::add), Qt::white, 14, add->devicePixelRatioF())));
    add->setStyleSheet(QStringLiteral(
        "QPushButton#addModeButton { background: palette(highlight); color: palette(highlighted-text); border: none; "
        "border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
        "QPushButton#addModeButton:hover { background: palette(highlight); border: 1px solid rgba(255,255,255,90); }"
        "QPushButton#addModeButton:focus { border: 2px solid rgba(255,255,255,160); }"));
    connect(add, &QPushButton::clicked, this, &PowerModeView::addMode);
    header->addWidget(add);
    column->addLayout(header);

    auto* scroll = new QScrollArea(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_cardsHolder = new QWidget(scroll);
    m_cards = new QVBoxLayout(m_cardsHolder);
    m_cards->setContentsMargins(24, 20, 24, 20);
    m_cards->setSpacing(12);
    scroll->setWidget(m_cardsHolder);
    column->addWidget(scroll, 1);
    m_stack->addWidget(list);

    connect(m_s.modes, &PowerModeManager::configurationsChanged, this, &PowerModeView::rebuild);
    if (m_s.models) connect(m_s.models, &LocalModelLibrary::allAvailableModelsChanged, this, &PowerModeView::rebuild);
    if (m_s.enhancement) connect(m_s.enhancement, &AIEnhancementService::changed, this, &PowerModeView::rebuild);
    rebuild();
}

QList<ModeCompactRow*> PowerModeView::cards() const {
    QList<ModeCompactRow*> cards;
    for (int i = 0; i < m_cards->count(); ++i)
        if (auto* card = qobject_cast<ModeCompactRow*>(m_cards->itemAt(i)->widget())) cards.append(card);
    return cards;
}

void PowerModeView::rebuild() {
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const QList<TranscriptionModel> models =
        m_s.models ? m_s.models->allAvailableModels() : QList<TranscriptionModel>{};
    const QList<RewritePreset> presets = m_s.presets();
    for (const PowerModeConfig& config : m_s.modes->configurations()) {
        auto* card = new ModeCompactRow(config, models, presets, m_cardsHolder);
        card->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(card, &ModeCompactRow::clicked, this, [this, config] { editMode(config); });
        connect(card, &ModeCompactRow::customContextMenuRequested, this, [this, card, config](const QPoint& at) {
            QMenu* menu = makeContextMenu(config, card);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(card->mapToGlobal(at));
        });
        m_cards->addWidget(card);
        card->show();
    }
    m_cards->addStretch(1);
}

QMenu* PowerModeView::makeContextMenu(const PowerModeConfig& config, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Edit"), this, [this, config] { editMode(config); });
    menu->addAction(QStringLiteral("Duplicate"), this, [this, config] { duplicateConfiguration(config); });
    if (!config.isDefault) {
        QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [this, config] {
            // Out of the menu's own handling first: the menu goes with the list.
            QTimer::singleShot(0, this, [this, config] { deleteConfiguration(config); });
        });
        remove->setObjectName(QStringLiteral("deleteAction"));
    }
    return menu;
}

void PowerModeView::addMode() { openEditor(ConfigurationMode::add()); }

void PowerModeView::editMode(const PowerModeConfig& config) { openEditor(ConfigurationMode::edit(config)); }

void PowerModeView::duplicateConfiguration(const PowerModeConfig& config) { m_s.modes->duplicateConfiguration(config); }

void PowerModeView::deleteConfiguration(const PowerModeConfig& config) {
    QMessageBox* alert = makeAlert(
        this, m_alert, QStringLiteral("Delete Mode?"),
        QStringLiteral("Are you sure you want to delete the '%1' mode? This action cannot be undone.").arg(config.name),
        [this, id = config.id](QAbstractButton* pressed) {
            if (pressed && pressed->objectName() == QLatin1String("confirmDelete")) removeMode(m_s, id);
        });
    alert->setIcon(QMessageBox::Warning);
    QPushButton* remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(remove);
    alert->open();
}

void PowerModeView::openEditor(ConfigurationMode mode) {
    if (m_editor) return;
    m_editor = new ConfigurationView(std::move(mode), m_s, m_stack);
    connect(m_editor, &ConfigurationView::dismissed, this, &PowerModeView::closeEditor);
    m_stack->addWidget(m_editor);
    m_stack->setCurrentWidget(m_editor);
}

void PowerModeView::closeEditor() {
    if (!m_editor) return;
    m_stack->setCurrentIndex(0);
    m_stack->removeWidget(m_editor);
    m_editor->deleteLater();
    m_editor = nullptr;
}

}  // namespace quillsong
