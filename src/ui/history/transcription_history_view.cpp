/*
 * Shows stored transcriptions as a searchable, paged list beside a detail pane and a metadata
 * pane, with ticked entries that can be exported or deleted together. Pages are read from the
 * store behind a cursor, the last record of the page before, and entry i of m_displayed belongs to
 * item i of the list, so both must change together. The selected entry (m_selected) fills the two
 * side panes; the ticks (m_checked) are a separate set of record keys. Store signals either reload
 * the first page or refresh rows in place. Row widgets are costly and pass from page to page
 * through a hidden shelf.
 */
#include "ui/history/transcription_history_view.h"

#include "input/clipboard_manager.h"
#include "model/store/data_store.h"
#include "platform/notifications/notification_center.h"
#include "ui/common/divider.h"
#include "ui/common/ui_icons.h"
#include "ui/history/history_shortcut_tip_view.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_list_item.h"
#include "ui/history/transcription_metadata_view.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace quillsong {

namespace {
constexpr int kMinSidebarWidth = 200;
constexpr int kMaxSidebarWidth = 350;

// Flushes after the line, so that it appears at once even when standard output goes to a pipe or
// file and is block-buffered.
void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

constexpr int kIdealSidebarWidth = 260;

// A pane on the list's background colour.
void useListBackground(QWidget* pane) {
    // A child widget does not fill its own background by default; without this the role set next
    // would have no visible effect.
    pane->setAutoFillBackground(true);
    pane->setBackgroundRole(QPalette::Base);
}

// An empty state: a large symbol over a title (and a line of detail), in the secondary colour.
QWidget* placeholder(UiSymbol symbol, int symbolSize, const QString& title, qreal titlePoints, const QString& detail,
                     QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyState"));
    useListBackground(box);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(12);
    column->addStretch(1);
    const QColor secondary = box->palette().color(QPalette::PlaceholderText);
    auto* picture = new QLabel(box);
    picture->setObjectName(QStringLiteral("emptyStateSymbol"));
    picture->setPixmap(monochromePixmap(ownIcon(symbol), secondary, symbolSize, box->devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    auto* head = new QLabel(title, box);
    head->setAlignment(Qt::AlignCenter);
    head->setForegroundRole(QPalette::PlaceholderText);
    QFont f = head->font();
    f.setPointSizeF(titlePoints);
    f.setWeight(QFont::Medium);
    head->setFont(f);
    column->addWidget(head);
    // Without a detail no label is made at all, so the column gets no extra 12-pixel gap under the
    // title.
    if (!detail.isEmpty()) {
        auto* sub = new QLabel(detail, box);
        sub->setAlignment(Qt::AlignCenter);
        sub->setWordWrap(true);
        sub->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(sub);
    }
    // With the stretch at the top this centres the contents. It must stay the last item: the
    // constructor inserts the shortcut tip just before it.
    column->addStretch(1);
    return box;
}

// A side pane: between the minimum and maximum widths, ideally 260.
class SidePane : public QWidget {
public:
    explicit SidePane(QWidget* parent) : QWidget(parent) {
        setMinimumWidth(kMinSidebarWidth);
        setMaximumWidth(kMaxSidebarWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    // The width the layout aims for. It may squeeze the pane down to 200 when the window is
    // narrow, while spare width goes to the detail pane, which carries the stretch factor in the
    // row.
    QSize sizeHint() const override { return QSize(kIdealSidebarWidth, QWidget::sizeHint().height()); }
};

// The rounded search box with its magnifier; a click anywhere in it focuses the field.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent) {}
    // Set by the owner after construction; while it is null a press does nothing but reach the
    // base class.
    QLineEdit* field = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        // Six percent of the text colour gives a tint that darkens a light theme and lightens a
        // dark one.
        fill.setAlphaF(0.06f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The line edit handles presses on itself, so this serves the margins around it and the
        // magnifier label, which lets its presses through to the parent.
        if (field) field->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }
};

// The bar over the list's foot, on the window colour with a soft shadow cast upward.
class SelectionBar : public QWidget {
public:
    explicit SelectionBar(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        // A widget cannot paint outside itself, so the shadow takes the bar's own top three rows.
        // Their alphas are 0.075, 0.05 and 0.025 from the edge downward.
        for (int i = 0; i < 3; ++i) {
            QColor shade(0, 0, 0);
            shade.setAlphaF(0.15f * (3 - i) / 6);
            p.fillRect(QRect(0, i, width(), 1), shade);
        }
    }
};

// The list's scroll bar, drawn by the style as QScrollBar draws it, but a band of rows
// at a time while no pointer is over it or drags it (QScrollBar keeps which part the
// pointer is on to itself): Qt's raster engine hands a fill of more than about a
// hundred lines to its GUI thread pool and waits for it, which on a busy machine costs
// far more than the fill, and every reload of the list repaints its scroll bar. Each
// band is drawn into a picture of its own size (the style sets clips of its own, so a
// clip would not hold it) and laid down; at a whole device pixel ratio that is the
// same picture as drawn in one piece.
class BandedScrollBar : public QScrollBar {
public:
    explicit BandedScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        const qreal scale = devicePixelRatioF();
        // At a fractional ratio such as 1.5 a band's edges could fall between device pixels and
        // leave seams, so the base class draws the bar whole. It also does so under the pointer,
        // since only it knows which part to highlight.
        if (underMouse() || isSliderDown() || scale != std::floor(scale)) return QScrollBar::paintEvent(event);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        // No part is active here: hovering and dragging already left through the return above.
        option.activeSubControls = QStyle::SC_None;
        // 30 device rows a band: a line, or two or three edges, a row stay under the engine's threshold.
        const int band = std::max(1, 30 / int(scale));
        const QRect area = event->rect();
        // The buffer is kept between paints and made anew only when the width or the ratio
        // changes. Its size is in device pixels: at ratio 2 a band is 15 logical rows, and a bar
        // 12 wide needs a picture of 24 by 30.
        if (m_band.size() != QSize(area.width(), band) * int(scale)) {
            m_band = QImage(QSize(area.width(), band) * int(scale), QImage::Format_ARGB32_Premultiplied);
            m_band.setDevicePixelRatio(scale);
        }
        QPainter p(this);
        // Steps through the dirty area only. At ratio 1, an area of 100 rows is laid down as bands
        // of 30, 30, 30 and 10.
        for (int top = area.top(); top <= area.bottom(); top += band) {
            // The picture still holds the band before, which would show through wherever the style
            // paints nothing or only translucently.
            m_band.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the picture is read below. The
                // translation puts the band's top left corner at the picture's origin, while the
                // style goes on drawing in the widget's coordinates.
                QPainter into(&m_band);
                into.translate(-area.left(), -top);
                style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &into, this);
            }
            // The target point is in widget coordinates but the source rectangle is in the
            // picture's device pixels, hence the scale. bottom() is inclusive, so the last band is
            // cut to the rows that remain.
            p.drawImage(QPoint(area.left(), top), m_band,
                        QRect(0, 0, m_band.width(), std::min(band, area.bottom() + 1 - top) * int(scale)));
        }
    }

private:
    QImage m_band;
};

// The list draws no selection or hover of its own: each row paints its state.
class RowBackdropDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the painting is dropped: the base class's sizeHint still answers with the item's size
    // hint, which showInRow sets and the list lays its rows out by.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

// A row widget's place in the list. The row fills it, and it gives the row up before
// the list lets it go, so that the row serves a later page.
class RowSlot : public QWidget {
public:
    // Takes the row over from its former parent. Reparenting hides a widget, so it has to be shown
    // again.
    explicit RowSlot(TranscriptionListItem* row) : m_row(row) {
        row->setParent(this);
        row->show();
    }
    TranscriptionListItem* row() const { return m_row; }
    // Hands the row to the shelf, which owns it from then on. The slot keeps no pointer, so a late
    // resize or size query of the emptied slot does not touch a row that may already serve
    // elsewhere.
    TranscriptionListItem* release(QWidget* shelf) {
        TranscriptionListItem* row = std::exchange(m_row, nullptr);
        row->setParent(shelf);
        return row;
    }
    QSize sizeHint() const override { return m_row ? m_row->sizeHint() : QSize(); }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (m_row) m_row->setGeometry(rect());
    }

private:
    TranscriptionListItem* m_row;
};

QToolButton* barTextButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setForegroundRole(QPalette::PlaceholderText);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The button has no text, so the help string doubles as the name that screen readers announce.
QToolButton* barSymbolButton(UiSymbol symbol, const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(monochromePixmap(ownIcon(symbol), parent->palette().color(QPalette::PlaceholderText), 16,
                                parent->devicePixelRatioF()));
    b->setIconSize(QSize(16, 16));
    b->setToolTip(help);
    b->setAccessibleName(help);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
}  // namespace

// Builds the three panes, then connects the store, and loads the first page last, because loading
// updates the list, the selection bar and both side panes. The row shelf has no parent and is
// never shown; it owns the spare rows while they are in no list.
TranscriptionHistoryView::TranscriptionHistoryView(DataStore& store, UserDefaults* defaults, HistoryActions actions,
                                                   QWidget* parent)
    : QWidget(parent),
      m_store(store),
      m_defaults(defaults),
      m_actions(std::move(actions)),
      m_rowShelf(std::make_unique<QWidget>()) {
    setObjectName(QStringLiteral("transcriptionHistoryView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(6, 4, 6, 4);
    const QColor ink = palette().color(QPalette::WindowText);
    auto toolbarToggle = [&](const QString& text, UiSymbol symbol, const QString& name) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(text);
        b->setIcon(monochromePixmap(ownIcon(symbol), ink, 16, devicePixelRatioF()));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    auto* toggleLeft =
        toolbarToggle(QStringLiteral("Toggle Sidebar"), UiSymbol::sidebarLeft, QStringLiteral("toggleSidebar"));
    auto* toggleRight =
        toolbarToggle(QStringLiteral("Toggle Inspector"), UiSymbol::sidebarRight, QStringLiteral("toggleInspector"));
    toolbar->addWidget(toggleLeft);
    toolbar->addStretch(1);
    toolbar->addWidget(toggleRight);
    outer->addLayout(toolbar);
    outer->addWidget(new Divider(Qt::Horizontal, this));

    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);
    outer->addLayout(panes, 1);

    // The list pane.
    m_listPane = new SidePane(this);
    m_listPane->setObjectName(QStringLiteral("listPane"));
    useListBackground(m_listPane);
    auto* listColumn = new QVBoxLayout(m_listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* searchBox = new SearchBox(m_listPane);
    searchBox->setObjectName(QStringLiteral("searchBox"));
    auto* searchInside = new QHBoxLayout(searchBox);
    searchInside->setContentsMargins(10, 6, 10, 6);
    searchInside->setSpacing(6);
    auto* magnifier = new QLabel(searchBox);
    magnifier->setObjectName(QStringLiteral("searchSymbol"));
    magnifier->setPixmap(monochromePixmap(ownIcon(UiSymbol::search), palette().color(QPalette::PlaceholderText), 14,
                                          devicePixelRatioF()));
    searchInside->addWidget(magnifier);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search notes"));
    m_search->setFrame(false);
    {
        // A transparent base lets the rounded fill that SearchBox paints show through the field.
        QPalette clear = m_search->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_search->setPalette(clear);
    }
    searchBox->field = m_search;
    searchInside->addWidget(m_search, 1);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 12);
    searchRow->addWidget(searchBox);
    listColumn->addLayout(searchRow);
    listColumn->addWidget(new Divider(Qt::Horizontal, m_listPane));
    // Typing searches at once, with a store query for each change of the text. setSearchText also
    // relies on this connection when it is called from code.
    connect(m_search, &QLineEdit::textChanged, this, &TranscriptionHistoryView::setSearchText);

    m_listStack = new QStackedWidget(m_listPane);
    auto* listArea = new QWidget(m_listStack);
    auto* listAreaColumn = new QVBoxLayout(listArea);
    listAreaColumn->setContentsMargins(0, 0, 0, 0);
    listAreaColumn->setSpacing(0);
    m_list = new QListWidget(listArea);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height; by pixels the list scrolls smoothly and its end can be reached
    // exactly, which the paging handler below checks for.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list deletes its former scroll bar here, so connections to verticalScrollBar() have to
    // be made after this line.
    m_list->setVerticalScrollBar(new BandedScrollBar(m_list));
    m_list->setSpacing(4);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new RowBackdropDelegate(m_list));
    m_list->setContentsMargins(4, 4, 4, 4);
    m_list->setAccessibleName(QStringLiteral("Notes"));
    // Lets eventFilter see the list's keys before the list handles them itself.
    m_list->installEventFilter(this);
    listAreaColumn->addWidget(m_list, 1);
    m_loadMore = new QPushButton(QStringLiteral("Load More"), listArea);
    m_loadMore->setObjectName(QStringLiteral("loadMoreButton"));
    m_loadMore->setFlat(true);
    connect(m_loadMore, &QPushButton::clicked, this, &TranscriptionHistoryView::loadMoreTranscriptions);
    listAreaColumn->addWidget(m_loadMore);
    // Page 0 is the list and page 1 the empty state; updateEmptyState switches between them by
    // these indexes, so the order matters.
    m_listStack->addWidget(listArea);
    m_listStack->addWidget(placeholder(UiSymbol::documentSearch, 40, QStringLiteral("No notes"), 14, {}, m_listStack));
    listColumn->addWidget(m_listStack, 1);

    m_selectionBar = new SelectionBar(m_listPane);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    // Its buttons change with the ticks; the list keeps its width meanwhile.
    m_selectionBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* barRow = new QHBoxLayout(m_selectionBar);
    barRow->setContentsMargins(16, 10, 16, 10);
    barRow->setSpacing(12);
    m_selectAll = barTextButton(QStringLiteral("Select All"), m_selectionBar);
    m_selectAll->setObjectName(QStringLiteral("selectAllButton"));
    connect(m_selectAll, &QPushButton::clicked, this, &TranscriptionHistoryView::selectAllTranscriptions);
    m_deselectAll = barTextButton(QStringLiteral("Deselect All"), m_selectionBar);
    m_deselectAll->setObjectName(QStringLiteral("deselectAllButton"));
    connect(m_deselectAll, &QPushButton::clicked, this, &TranscriptionHistoryView::deselectAll);
    m_export = barSymbolButton(UiSymbol::share, QStringLiteral("Export"), m_selectionBar);
    m_export->setObjectName(QStringLiteral("exportButton"));
    connect(m_export, &QToolButton::clicked, this, [this] {
        if (!m_actions.exportToCSV) return;
        QList<Transcription> records;
        // The ticked records are read afresh by key, so ticked entries that are not listed now are
        // exported too, and those gone from the store are left out.
        for (qint64 pk : std::as_const(m_checked))
            if (auto t = m_store.transcription(pk)) records << *t;
        // The callback may come after this view is gone, so it holds a guarded pointer instead of
        // this. An empty error string means success and shows nothing.
        QPointer<TranscriptionHistoryView> self(this);
        m_actions.exportToCSV(records, [self](const QString& error) {
            if (self && !error.isEmpty()) self->showExportError(error);
        });
    });
    m_delete = barSymbolButton(UiSymbol::trash, QStringLiteral("Delete"), m_selectionBar);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    connect(m_delete, &QToolButton::clicked, this, [this] {
        const int count = int(m_checked.size());
        // With confirmDelete unset the deletion runs without a question; nothing happens without
        // ticks.
        if (count > 0 && (!confirmDelete || confirmDelete(count))) deleteSelectedTranscriptions();
    });
    m_checkedCount = new QLabel(m_selectionBar);
    m_checkedCount->setObjectName(QStringLiteral("checkedCount"));
    m_checkedCount->setForegroundRole(QPalette::PlaceholderText);
    {
        QFont medium = m_checkedCount->font();
        medium.setWeight(QFont::Medium);
        m_checkedCount->setFont(medium);
    }
    barRow->addWidget(m_selectAll);
    barRow->addWidget(m_deselectAll);
    barRow->addWidget(m_export);
    barRow->addWidget(m_delete);
    barRow->addStretch(1);
    barRow->addWidget(m_checkedCount);
    listColumn->addWidget(m_selectionBar);
    panes->addWidget(m_listPane);
    m_listDivider = new Divider(Qt::Vertical, this);
    panes->addWidget(m_listDivider);

    // The detail pane.
    m_detailStack = new QStackedWidget(this);
    m_detailPlaceholder = placeholder(UiSymbol::document, 50, QStringLiteral("No Selection"), 18,
                                      QStringLiteral("Select a note to view details"), m_detailStack);
    {
        // The cast holds because placeholder() gives its box a QVBoxLayout.
        auto* column = static_cast<QVBoxLayout*>(m_detailPlaceholder->layout());
        auto* tip = new HistoryShortcutTipView(m_actions.shortcuts, m_detailPlaceholder);
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(24, 0, 24, 0);
        padded->addWidget(tip);
        // Before the closing stretch, so the tip stays centred with the rest: the column holds
        // stretch, symbol, title, detail and stretch, five items, and the tip goes in at index 4.
        column->insertLayout(column->count() - 1, padded);
    }
    m_detailStack->addWidget(m_detailPlaceholder);
    panes->addWidget(m_detailStack, 1);

    // The metadata pane.
    m_metadataDivider = new Divider(Qt::Vertical, this);
    panes->addWidget(m_metadataDivider);
    m_metadataPane = new SidePane(this);
    m_metadataPane->setObjectName(QStringLiteral("metadataPane"));
    useListBackground(m_metadataPane);
    auto* metadataColumn = new QVBoxLayout(m_metadataPane);
    metadataColumn->setContentsMargins(0, 0, 0, 0);
    m_metadataStack = new QStackedWidget(m_metadataPane);
    m_metadataPlaceholder = placeholder(UiSymbol::info, 40, QStringLiteral("No Metadata"), 14, {}, m_metadataStack);
    m_metadataStack->addWidget(m_metadataPlaceholder);
    metadataColumn->addWidget(m_metadataStack);
    panes->addWidget(m_metadataPane);

    // A pane goes with the divider beside it.
    connect(toggleLeft, &QToolButton::clicked, this, [this] {
        // The pane's own visibility is the state, so there is no separate flag to keep in step.
        const bool show = !m_listPane->isVisible();
        m_listPane->setVisible(show);
        m_listDivider->setVisible(show);
    });
    connect(toggleRight, &QToolButton::clicked, this, [this] {
        const bool show = !m_metadataPane->isVisible();
        m_metadataPane->setVisible(show);
        m_metadataDivider->setVisible(show);
    });

    confirmDelete = [this](int count) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete Selected Items?"),
                        deleteConfirmationMessage(count), QMessageBox::NoButton, this);
        QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        // Cancel is the default, so Enter does not delete. Escape picks the button with the reject
        // role, and then the comparison below gives false.
        box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == remove;
    };

    connect(m_list, &QListWidget::currentRowChanged, this, [this](int index) {
        // Page loads block the list's signals and so do not select anything through here. The
        // index is -1 when the list has no current row.
        if (index >= 0 && index < m_displayed.size()) selectTranscription(m_displayed.at(index));
    });
    // Reaching the end of the list loads the next page.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // In a list too short to scroll, value and maximum are both 0; the first test keeps that
        // from loading page after page. The scroll bar is not silenced by the blockers on the
        // list, so loadMoreTranscriptions has to guard itself against nested calls.
        if (value > 0 && value == m_list->verticalScrollBar()->maximum()) loadMoreTranscriptions();
    });
    // Works while the focus is in this view or a child of it, and leaves the key to others
    // elsewhere in the window.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });

    connect(&m_store, &DataStore::transcriptionsChanged, this, &TranscriptionHistoryView::storeChanged);
    connect(&m_store, &DataStore::variationsChanged, this, &TranscriptionHistoryView::variationsChanged);

    // The starting point for storeChanged: without it, the first change to an old record would
    // look like a new newest entry and reload the list.
    m_newestId = newestId();
    loadInitialTranscriptions();
}

// Gives "1 item?" for 1 and "3 items?" for 3.
QString TranscriptionHistoryView::deleteConfirmationMessage(int count) {
    return QStringLiteral("This action cannot be undone. Are you sure you want to delete %1 item%2?")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

// The cast relies on addRow being the one place that sets item widgets, and it sets RowSlots. Null
// when the item has no widget.
TranscriptionListItem* TranscriptionHistoryView::row(int index) const {
    const auto* slot = static_cast<RowSlot*>(m_list->itemWidget(m_list->item(index)));
    return slot ? slot->row() : nullptr;
}

// Asks without the search text and the other filters of fetchPage, so it follows the newest record
// of the whole store, listed or not. An empty store gives nullopt, which compares equal to itself,
// so it causes no repeated reloads.
std::optional<QUuid> TranscriptionHistoryView::newestId() const {
    TranscriptionQuery q;
    q.limit = 1;
    const auto newest = m_store.transcriptions(q);
    if (newest.isEmpty()) return std::nullopt;
    return newest.first().id;
}

// Reads up to pageSize matching records, from the start or behind the given one. The cursor is a
// position, not an offset, so deletions among the rows already shown do not shift the next page.
// The key goes with the timestamp to tell apart records of the same moment.
QList<Transcription> TranscriptionHistoryView::fetchPage(const std::optional<Transcription>& after) const {
    TranscriptionQuery q;
    q.searchText = m_searchText;
    q.withTextOnly = true;
    q.matchVariations = true;
    q.limit = pageSize;
    // selectAllTranscriptions repeats the filters set above and must be changed with them.
    if (after) {
        q.before = after->timestamp;
        q.beforePersistentId = after->persistentId;
    }
    return m_store.transcriptions(q);
}

void TranscriptionHistoryView::setSearchText(const QString& text) {
    // A call from code first puts the text in the field. setText emits textChanged at once, and
    // that nested call finds the field equal and does the search; returning afterwards keeps it
    // from running twice.
    if (m_search->text() != text) {
        m_search->setText(text);  // comes back through textChanged
        return;
    }
    if (text == m_searchText) return;
    m_searchText = text;
    resetPagination();
    loadInitialTranscriptions();
}

// Leaves m_displayed empty while the list still has its rows, so loadInitialTranscriptions must
// follow directly, as it does at both callers.
void TranscriptionHistoryView::resetPagination() {
    // The rows stay: the first page that follows shows itself in them.
    m_displayed.clear();
    m_cursor.reset();
    m_hasMoreContent = true;
    m_isLoading = false;
}

// Replaces the listed rows with the first page of the current search. The ticks stay, and so does
// the selected entry, even when it is not on the new page; only an empty result clears it, in
// updateEmptyState.
void TranscriptionHistoryView::loadInitialTranscriptions() {
    m_isLoading = true;
    const QList<Transcription> page = fetchPage(std::nullopt);
    {
        // Without the blocker, changes of the current row during the refill would reach
        // selectTranscription and open other entries.
        const QSignalBlocker block(m_list);
        m_displayed.clear();
        showRows(page);
        // A new first page starts unscrolled and with no current row but the selected
        // entry's (showSelection sets that one again).
        m_list->setCurrentRow(-1);
        m_list->scrollToTop();
    }
    m_cursor = page.isEmpty() ? std::nullopt : std::optional<Transcription>(page.last());
    // A full page means there may be more. When the matches end exactly there, one further load
    // returns nothing, clears the cursor and hides the button.
    m_hasMoreContent = page.size() >= pageSize;
    m_isLoading = false;
    showSelection();
    updateEmptyState();
    // Sent last, when rows, cursor, selection and bar agree again.
    Q_EMIT listReloaded();
}

void TranscriptionHistoryView::loadMoreTranscriptions() {
    // The button, the scroll bar and the Down key all lead here, so the conditions are checked
    // here and not by the callers.
    if (m_isLoading || !m_hasMoreContent || !m_cursor) return;
    // Adding rows can move the scroll bar, whose handler calls this method again; the flag turns
    // that nested call away.
    m_isLoading = true;
    const QList<Transcription> page = fetchPage(m_cursor);
    {
        const QSignalBlocker block(m_list);
        for (const Transcription& t : page) addRow(t);
    }
    m_cursor = page.isEmpty() ? std::nullopt : std::optional<Transcription>(page.last());
    m_hasMoreContent = page.size() == pageSize;
    m_isLoading = false;
    updateEmptyState();
}

// The caller must have emptied m_displayed, which is filled again here in step with the items.
// With 50 rows in the list and 20 new entries, 20 rows are reused and 30 removed from the end;
// with 20 rows and 50 entries, 20 are reused and 30 added.
void TranscriptionHistoryView::showRows(const QList<Transcription>& rows) {
    // The rows already there show the new entries, and rows the list let go come back
    // for it: building a row's widgets, laying them out and announcing them costs far
    // more than new texts in them.
    const int kept = std::min(int(rows.size()), m_list->count());
    for (int i = 0; i < kept; ++i) {
        m_displayed << rows.at(i);
        showInRow(*m_list->item(i), *row(i), rows.at(i));
    }
    while (m_list->count() > kept) removeRow(m_list->count() - 1);
    for (int i = kept; i < rows.size(); ++i) addRow(rows.at(i));
}

// A reused widget still carries the state of the entry it showed before, so the selection mark and
// the tick are set anew here along with the text.
void TranscriptionHistoryView::showInRow(QListWidgetItem& item, TranscriptionListItem& widget, const Transcription& t) {
    widget.setTranscription(t);
    widget.setSelected(m_selected && m_selected->persistentId == t.persistentId);
    // An entry without a persistent id cannot be ticked, as the ticks are kept by that key.
    widget.setChecked(t.persistentId && m_checked.contains(*t.persistentId));
    // Unchanged values leave the list's layout alone.
    item.setSizeHint(widget.sizeHint());
    // The items have no text of their own, since the row widgets show it, so assistive tools get
    // the first 80 characters from here.
    item.setData(Qt::AccessibleTextRole, TranscriptionListItem::displayText(t).left(80));
}

void TranscriptionHistoryView::addRow(const Transcription& t) {
    m_displayed << t;
    // Constructed with the list as its parent, the item is appended at once, at the same index as
    // the entry just added to m_displayed.
    auto* item = new QListWidgetItem(m_list);
    // A spare row keeps the connections newRow made; a widget is wired once, however many entries
    // it shows.
    TranscriptionListItem* widget = m_spareRows.isEmpty() ? newRow(t) : m_spareRows.takeLast();
    showInRow(*item, *widget, t);
    auto* slot = new RowSlot(widget);
    // At the width the list gives it from the start, the row is laid out once.
    slot->resize(m_list->viewport()->width() - 2 * m_list->spacing(), item->sizeHint().height());
    // The list owns the slot from here and deletes it with the item, and the slot's row as well
    // unless removeRow has taken it out first.
    m_list->setItemWidget(item, slot);
}

// Leaves m_displayed alone; the caller has to remove the matching entry itself.
void TranscriptionHistoryView::removeRow(int index) {
    QListWidgetItem* item = m_list->item(index);
    if (auto* slot = static_cast<RowSlot*>(m_list->itemWidget(item))) {
        // Must come before the item is deleted: the list destroys the slot, and a row still inside
        // would go with it.
        TranscriptionListItem* widget = slot->release(m_rowShelf.get());
        // A page's worth waits for the next page; the rest of a long list goes.
        if (m_spareRows.size() < pageSize) m_spareRows << widget;
        else widget->deleteLater();
    }
    // takeItem gives up ownership of the item, so it has to be deleted here.
    delete m_list->takeItem(index);
}

TranscriptionListItem* TranscriptionHistoryView::newRow(const Transcription& t) {
    auto* widget = new TranscriptionListItem(t);
    // The row asks for the entry it shows at the time: a later page may give it another.
    connect(widget, &TranscriptionListItem::selectRequested, this, [this, widget] {
        // Searches for the row at the time of the click, because its index changes as rows are
        // removed above it. Making it current then selects its entry through currentRowChanged.
        for (int i = 0; i < m_list->count(); ++i)
            if (row(i) == widget) m_list->setCurrentRow(i);
    });
    connect(widget, &TranscriptionListItem::toggleCheckRequested, this,
            [this, widget] { toggleCheck(widget->transcription()); });
    connect(widget, &TranscriptionListItem::deleteRequested, this, [this, widget] {
        // Copied now, while the widget still shows the entry that was meant.
        const Transcription t = widget->transcription();
        // Later: the reload that follows gives the row whose menu asked to another entry.
        QTimer::singleShot(0, this, [this, t] {
            // Deletes the record as the store has it at that time. An entry without an id is
            // looked up as -1, and when nothing is found the copy taken earlier is used.
            deleteTranscriptions({m_store.transcription(t.persistentId.value_or(-1)).value_or(t)});
        });
    });
    return widget;
}

// Brings the list area, the Load More button and the selection bar in line with m_displayed and
// the paging state; call it after either has changed.
void TranscriptionHistoryView::updateEmptyState() {
    const bool empty = m_displayed.isEmpty() && !m_isLoading;
    m_listStack->setCurrentIndex(empty ? 1 : 0);
    m_loadMore->setVisible(m_hasMoreContent && !m_displayed.isEmpty());
    m_loadMore->setEnabled(!m_isLoading && m_cursor.has_value());
    m_selectionBar->setVisible(!m_displayed.isEmpty());
    updateSelectionBar();
    // Nothing matches: no note is shown as if it did.
    if (empty && m_selected) {
        // showSelection does not call back here, and with the selection cleared it puts the
        // placeholders in both side panes.
        m_selected.reset();
        showSelection();
    }
}

void TranscriptionHistoryView::updateSelectionBar() {
    // Counts the ticked entries of earlier searches too, so the bar can say "3 selected" while no
    // listed row is ticked.
    const bool any = !m_checked.isEmpty();
    m_selectAll->setVisible(!any);
    m_deselectAll->setVisible(any);
    // Export is offered only when the actions supply a handler for it.
    m_export->setVisible(any && m_actions.exportToCSV);
    m_delete->setVisible(any);
    m_checkedCount->setVisible(any);
    m_checkedCount->setText(QString::number(m_checked.size()) + QStringLiteral(" selected"));
    // Brings each row's tick in line with the set, so callers change m_checked and then call this
    // method, without touching the rows.
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* r = row(i)) {
            const auto pk = r->transcription().persistentId;
            r->setChecked(pk && m_checked.contains(*pk));
        }
}

void TranscriptionHistoryView::selectTranscription(const Transcription& transcription) {
    // Selecting the same entry again keeps its detail view, so playback, the chosen chip and a
    // running generation go on.
    const bool same = m_selected && m_selected->persistentId == transcription.persistentId;
    m_selected = transcription;
    if (!same) {
        // A fresh detail view for another entry (the old one stops its playback).
        if (m_detail) {
            m_detailStack->removeWidget(m_detail);
            m_detail->deleteLater();
        }
        m_detail = new TranscriptionDetailView(m_store, transcription, m_actions, m_detailStack);
        // Read before the connection is made, since the view's choice of its first chip happens in
        // its constructor and sends nothing here.
        m_selectedChipId = m_detail->selectedChipId();
        connect(m_detail, &TranscriptionDetailView::selectedChipChanged, this, [this](const QString& chip) {
            // Another chip leaves the entry selected but can change the variation that the
            // metadata pane describes, which showSelection builds anew.
            m_selectedChipId = chip;
            showSelection();
        });
        m_detailStack->addWidget(m_detail);
    }
    showSelection();
}

// Carries m_selected over to the row marks, the list's current row, the detail pane and the
// metadata pane. Change m_selected first, then call this; calling it again without a change does
// no harm.
void TranscriptionHistoryView::showSelection() {
    const auto pk = m_selected ? m_selected->persistentId : PersistentId();
    for (int i = 0; i < m_list->count(); ++i)
        if (auto* r = row(i)) {
            // Without a selected key no row is marked, even if a row's entry lacks a key as well.
            const bool isCurrent = pk && r->transcription().persistentId == pk;
            r->setSelected(isCurrent);
            if (isCurrent && m_list->currentRow() != i) {
                // Otherwise the list would report the new current row and enter
                // selectTranscription again from inside this method.
                const QSignalBlocker block(m_list);
                m_list->setCurrentRow(i);
            }
        }
    if (!m_selected) {
        if (m_detail) {
            m_detailStack->removeWidget(m_detail);
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        m_detailStack->setCurrentWidget(m_detailPlaceholder);
    } else if (m_detail) {
        m_detailStack->setCurrentWidget(m_detail);
    }
    // The metadata view gets its entry and variation at construction, so it is replaced at each
    // call, not updated.
    if (m_metadata) {
        m_metadataStack->removeWidget(m_metadata);
        m_metadata->deleteLater();
        m_metadata = nullptr;
    }
    if (m_selected) {
        // Stays empty when no variation has the chosen chip's preset, as with the original chip;
        // the pane then gets the entry alone.
        std::optional<TranscriptionVariation> variation;
        if (m_detail)
            for (const auto& v : m_detail->sortedVariations())
                if (v.presetId == m_selectedChipId) {
                    variation = v;
                    break;
                }
        m_metadata = new TranscriptionMetadataView(*m_selected, variation, m_defaults, m_metadataStack);
        m_metadataStack->addWidget(m_metadata);
        m_metadataStack->setCurrentWidget(m_metadata);
    } else {
        m_metadataStack->setCurrentWidget(m_metadataPlaceholder);
    }
}

// The ticks are kept by record key, not by row, so they outlast searches, reloads and the reuse of
// row widgets.
void TranscriptionHistoryView::toggleCheck(const Transcription& transcription) {
    if (!transcription.persistentId) return;
    const qint64 pk = *transcription.persistentId;
    if (m_checked.contains(pk)) m_checked.remove(pk);
    else m_checked.insert(pk);
    updateSelectionBar();
}

// Asks with the filters of fetchPage but without a limit, so matches on pages not yet loaded are
// ticked too.
void TranscriptionHistoryView::selectAllTranscriptions() {
    TranscriptionQuery q;
    q.searchText = m_searchText;
    q.withTextOnly = true;
    q.matchVariations = true;
    for (const Transcription& t : m_store.transcriptions(q))
        if (t.persistentId) m_checked.insert(*t.persistentId);
    // Adds listed entries that the query did not return; keys that are already in the set are not
    // doubled.
    for (const Transcription& t : std::as_const(m_displayed))
        if (t.persistentId) m_checked.insert(*t.persistentId);
    updateSelectionBar();
}

void TranscriptionHistoryView::deselectAll() {
    m_checked.clear();
    updateSelectionBar();
}

void TranscriptionHistoryView::deleteTranscriptions(const QList<Transcription>& transcriptions) {
    // The records go first, in one transaction; only once they are gone are their
    // recordings removed, so a failed deletion loses no audio.
    QStringList files;
    const bool saved = m_store.batch([&] {
        for (const Transcription& t : transcriptions) {
            // One failed removal ends the loop and makes the batch report failure, so no file is
            // touched and no tick is dropped below.
            if (!m_store.remove(t)) return false;
            if (const auto path = t.audioFileURL()) files << *path;
        }
        return true;
    });
    if (saved) {
        for (const QString& path : std::as_const(files)) {
            QFile file(path);
            // A recording that is already gone needs no work. One that cannot be removed is only
            // reported, as its record has been deleted by then.
            if (file.exists() && !file.remove())
                say(QStringLiteral("Error deleting audio file: ") + file.errorString());
        }
        // Only after success: entries that were not deleted keep their ticks and the selection.
        // The side panes follow through showSelection in the reload below.
        for (const Transcription& t : transcriptions) {
            if (t.persistentId) m_checked.remove(*t.persistentId);
            if (m_selected && m_selected->persistentId == t.persistentId) m_selected.reset();
        }
        NotificationCenter::defaultCenter().post(Notifications::transcriptionDeleted);
    } else {
        say(QStringLiteral("Error saving deletion: ") + m_store.lastError());
    }
    // Runs after a failure too, so the list shows what the store really holds.
    loadInitialTranscriptions();
}

void TranscriptionHistoryView::deleteSelectedTranscriptions() {
    QList<Transcription> records;
    // Reads the records by key, so ticked entries outside the current search or the loaded pages
    // are deleted too.
    for (qint64 pk : std::as_const(m_checked))
        if (auto t = m_store.transcription(pk)) records << *t;
    deleteTranscriptions(records);
    // Also drops keys whose records had already left the store and so were skipped above.
    m_checked.clear();
    updateSelectionBar();
}

void TranscriptionHistoryView::showExportError(const QString& error) {
    // A second failure replaces the alert of the first, so they do not pile up.
    if (m_exportAlert) m_exportAlert->deleteLater();
    m_exportAlert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Export Failed"),
                        QStringLiteral("The CSV file could not be written: ") + error, QMessageBox::Ok, this);
    m_exportAlert->setObjectName(QStringLiteral("exportErrorAlert"));
    // The message includes error text that may hold angle brackets, which must not be taken for
    // markup.
    m_exportAlert->setTextFormat(Qt::PlainText);
    m_exportAlert->setAttribute(Qt::WA_DeleteOnClose);
    // Opens the alert and returns at once, unlike exec(), so the alert has to be on the heap and
    // delete itself when closed.
    m_exportAlert->open();
}

void TranscriptionHistoryView::copySelected() {
    if (m_selected) ClipboardManager::setClipboard(TranscriptionListItem::displayText(*m_selected), false);
}

void TranscriptionHistoryView::storeChanged() {
    const auto newest = newestId();
    // The newest record differs when one was added or the newest deleted. The list then starts
    // over at the first page; other changes keep the loaded pages and the scroll position.
    if (newest != m_newestId) {
        m_newestId = newest;
        resetPagination();
        loadInitialTranscriptions();
        return;
    }
    // Existing records changed: refresh the listed rows in place, drop vanished ones.
    for (int i = int(m_displayed.size()) - 1; i >= 0; --i) {
        // Going from the end, a removal shifts only rows already handled: with five rows, taking
        // out row 3 moves row 4, which was done before. An entry without a key cannot be looked up
        // and counts as vanished.
        const auto pk = m_displayed.at(i).persistentId;
        const auto fresh = pk ? m_store.transcription(*pk) : std::nullopt;
        if (!fresh) {
            m_displayed.removeAt(i);
            removeRow(i);
            continue;
        }
        m_displayed[i] = *fresh;
        if (auto* r = row(i)) r->setTranscription(*fresh);
    }
    if (m_selected && m_selected->persistentId) {
        if (auto fresh = m_store.transcription(*m_selected->persistentId)) {
            m_selected = *fresh;
            // The existing detail view takes the new copy, so a change to its record does not
            // replace the view.
            if (m_detail) m_detail->refresh(*fresh);
        } else {
            m_selected.reset();
        }
        showSelection();
    }
    updateEmptyState();
}

void TranscriptionHistoryView::variationsChanged() {
    if (m_selected && m_detail) {
        // The record is the same and only its variations changed, so the list's rows need no
        // update, but the chips do, and so does the metadata of the chosen variation.
        m_detail->refresh(*m_selected);
        showSelection();
    }
}

bool TranscriptionHistoryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            // Consuming the key matters: the list's own copy would put the item's display text,
            // which is empty here, on the clipboard.
            copySelected();
            return true;
        }
        // Acts on the selected entry, whatever is ticked.
        if (key->key() == Qt::Key_Delete && m_selected) {
            deleteTranscriptions({*m_selected});
            return true;
        }
        // Not consumed: once the next page is there, the list handles the key itself and moves
        // down to the first new row. In an empty list both sides are -1, and the missing cursor
        // ends the call.
        if (key->key() == Qt::Key_Down && m_list->currentRow() == m_list->count() - 1) loadMoreTranscriptions();
        // Consumed as well, so the list does not also use the space bar for its own selection.
        if (key->key() == Qt::Key_Space && m_selected) {
            toggleCheck(*m_selected);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quillsong
