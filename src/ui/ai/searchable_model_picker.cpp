#include "ui/ai/searchable_model_picker.h"
#include "ui/common/popover_placement.h"
#include "model/store/search_folding.h"
#include "ui/common/ui_icons.h"
#include "ui/common/plain_tooltip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {

// An empty picture of the tick's size: the rows without the tick keep its room.
QIcon transparentIcon() {
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

}  // namespace

QStringList SearchableModelPicker::filteredModels(const QStringList& models, const QString& search) {
    if (search.isEmpty()) return models;
    const QString needle = foldForSearch(search);
    QStringList kept;
    for (const QString& model : models)
        if (foldForSearch(model).contains(needle)) kept.append(model);
    return kept;
}

SearchableModelPicker::SearchableModelPicker(QStringList models, QString selection, std::function<void()> onRefresh,
                                             QWidget* parent)
    : QWidget(parent),
      m_models(std::move(models)),
      m_selection(std::move(selection)),
      m_onRefresh(std::move(onRefresh)) {
    setObjectName(QStringLiteral("searchableModelPicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("modelPickerButton"));
    m_button->setFlat(true);
    m_button->setAccessibleName(QStringLiteral("Model"));
    auto* inside = new QHBoxLayout(m_button);
    inside->setContentsMargins(6, 2, 6, 2);
    auto* symbol = new QLabel(m_button);
    setSymbol(symbol, UiSymbol::sparkles, 14);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(symbol);
    auto* label = new QLabel(QStringLiteral("Model"), m_button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(label);
    inside->addStretch();
    m_current = new QLabel(m_button);
    m_current->setObjectName(QStringLiteral("currentModel"));
    m_current->setTextFormat(Qt::PlainText);
    m_current->setForegroundRole(QPalette::PlaceholderText);
    m_current->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(m_current);
    auto* chevron = new QLabel(QStringLiteral("⇕"), m_button);
    chevron->setForegroundRole(QPalette::PlaceholderText);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(chevron);
    m_button->setMinimumHeight(inside->sizeHint().height());
    row->addWidget(m_button, 1);
    if (m_onRefresh) {
        auto* refresh = new QPushButton(QStringLiteral("↻ Refresh"), this);
        refresh->setObjectName(QStringLiteral("refreshModelsButton"));
        connect(refresh, &QPushButton::clicked, this, [this] { m_onRefresh(); });
        row->addWidget(refresh);
    }
    connect(m_button, &QPushButton::clicked, this, [this] { setPopoverShown(!isPopoverShown()); });
    setSelection(m_selection);
}

SearchableModelPicker::~SearchableModelPicker() { delete m_popover; }

void SearchableModelPicker::setModels(const QStringList& models) {
    m_models = models;
    if (m_list) fill();
}

void SearchableModelPicker::setSelection(const QString& selection) {
    m_selection = selection;
    m_current->setText(m_current->fontMetrics().elidedText(selection, Qt::ElideRight, 220));
    m_button->setToolTip(plainToolTip(selection));  // the name label takes no mouse events
}

bool SearchableModelPicker::isPopoverShown() const { return m_popover && m_popover->isVisible(); }

void SearchableModelPicker::setPopoverShown(bool shown) {
    if (!shown) {
        if (m_popover) m_popover->hide();
        return;
    }
    if (isPopoverShown()) return;
    delete m_popover;
    m_popover = new QFrame(nullptr, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("modelSearchPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedSize(350, 300);
    auto* column = new QVBoxLayout(m_popover);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_search = new QLineEdit(m_popover);
    m_search->setObjectName(QStringLiteral("modelSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search models..."));
    auto* searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(8, 8, 8, 8);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    m_list = new QListWidget(m_popover);
    m_list->setObjectName(QStringLiteral("modelList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);  // long lists stay quick
    m_list->setTextElideMode(Qt::ElideRight);
    column->addWidget(m_list);
    connect(m_search, &QLineEdit::textChanged, this, &SearchableModelPicker::fill);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setSelection(item->data(Qt::UserRole).toString());
        Q_EMIT selectionChanged(m_selection);
        setPopoverShown(false);
    });
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);
    fill();
    placePopover(m_popover, m_button, PopoverSide::below);
    m_popover->show();
    m_search->setFocus();
}

void SearchableModelPicker::fill() {
    m_list->clear();
    for (const QString& model : filteredModels(m_models, m_search->text())) {
        auto* item = new QListWidgetItem(model, m_list);
        // Every row keeps the tick's room, so the names stay in line.
        item->setIcon(model == m_selection ? uiIcon(UiSymbol::check) : transparentIcon());
        item->setData(Qt::UserRole, model);
        if (model == m_selection) item->setSelected(true);
    }
}

}  // namespace quillsong
