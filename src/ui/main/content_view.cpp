#include "ui/main/content_view.h"

#include "platform/notifications/notification_center.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillsong {
namespace {
constexpr int kTypeRole = Qt::UserRole + 1;

QIcon applicationIcon() {
    QIcon themed = QIcon::fromTheme(QStringLiteral("com.quellstone.Quillsong"));
    return themed.isNull() ? QIcon(QStringLiteral(":/com.quellstone.Quillsong.svg")) : themed;
}

// The page's own symbol in white on a badge in the row's tint. Never the icon theme's:
// the pages form one set, and a theme's icons would mix styles and lose the tints.
QIcon sidebarIcon(ViewType type) {
    const std::optional<UiSymbol> symbol = pageSymbol(type);
    if (!symbol) return applicationIcon();
    QIcon badge;
    for (int size : {24, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tint(type));
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.25, size * 0.25);
        const int inner = size * 2 / 3;
        const int offset = (size - inner) / 2;
        p.drawPixmap(offset, offset, monochromePixmap(ownIcon(*symbol), Qt::white, inner));
        p.end();
        badge.addPixmap(pixmap);
    }
    return badge;
}
}  // namespace

QWidget* makePlaceholderPage(ViewType type, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(rawValue(type), page);
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title->font();
    font.setPointSize(18);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral("This page is not available in this build yet."), page);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    layout->addStretch();
    return page;
}

ContentView::ContentView(PageFactory pages, QWidget* parent) : QWidget(parent), m_pages(std::move(pages)) {
    setObjectName(QStringLiteral("contentView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setFixedWidth(210);
    m_sidebar->setIconSize(QSize(24, 24));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    auto* header = new QListWidgetItem(applicationIcon(), QStringLiteral("Quillsong"), m_sidebar);
    QFont headerFont = header->font();
    headerFont.setPointSize(14);
    headerFont.setWeight(QFont::DemiBold);
    header->setFont(headerFont);
    header->setFlags(Qt::ItemIsEnabled);
    header->setSizeHint(QSize(200, 36));
    for (ViewType type : allViewTypes()) {
        auto* row = new QListWidgetItem(sidebarIcon(type), rawValue(type), m_sidebar);
        row->setData(kTypeRole, int(type));
        if (tint(type).isValid()) row->setForeground(palette().text());
        QFont f = row->font();
        f.setPointSize(14);
        f.setWeight(QFont::Medium);
        row->setFont(f);
        row->setSizeHint(QSize(200, 40));
    }
    // The sidebar with the menu button over its header row.
    auto* sidebarColumn = new QWidget(this);
    auto* overlay = new QGridLayout(sidebarColumn);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_sidebar, 0, 0);
    auto* menuPlace = new QWidget(sidebarColumn);
    auto* menuRow = new QHBoxLayout(menuPlace);
    menuRow->setContentsMargins(0, 4, 8, 0);  // centred on the 36 px header row
    m_menuButton = new QToolButton(menuPlace);
    m_menuButton->setObjectName(QStringLiteral("applicationMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setSymbol(m_menuButton, UiSymbol::menu, QStringLiteral("Main Menu"), 16);
    m_menuButton->setFixedSize(28, 28);
    m_menuButton->setFocusPolicy(Qt::TabFocus);
    menuRow->addWidget(m_menuButton);
    m_menuButton->hide();
    overlay->addWidget(menuPlace, 0, 0, Qt::AlignTop | Qt::AlignRight);
    sidebarColumn->setFixedWidth(m_sidebar->width());
    // F10 opens the menu, as in GNOME and KDE applications.
    auto* openMenu = new QAction(this);
    openMenu->setShortcut(QKeySequence(Qt::Key_F10));
    openMenu->setShortcutContext(Qt::WindowShortcut);
    connect(openMenu, &QAction::triggered, this, [this] {
        if (m_menuButton->menu()) m_menuButton->showMenu();
    });
    addAction(openMenu);
    layout->addWidget(sidebarColumn);

    m_detail = new QStackedWidget(this);
    m_detail->setObjectName(QStringLiteral("detail"));
    layout->addWidget(m_detail, 1);

    connect(m_sidebar, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { rowActivated(m_sidebar->row(item)); });
    // The arrow keys move through the pages; Return, Enter and Space open the current
    // row (also History, which a mere highlight does not open).
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (!item || !item->data(kTypeRole).isValid()) return;
        const auto type = ViewType(item->data(kTypeRole).toInt());
        if (type != ViewType::history) select(type);
    });
    m_sidebar->installEventFilter(this);
    m_sidebar->setFocusPolicy(Qt::StrongFocus);
    select(ViewType::powerMode);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_sidebar && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            rowActivated(m_sidebar->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

ContentView::~ContentView() { disconnect(m_navigation); }

void ContentView::setApplicationMenu(QMenu* menu) {
    m_menuButton->setMenu(menu);
    m_menuButton->setVisible(menu != nullptr);
}

void ContentView::rowActivated(int row) {
    QListWidgetItem* item = m_sidebar->item(row);
    if (!item || !item->data(kTypeRole).isValid()) {
        select(m_selected);  // the header is not a destination
        return;
    }
    const auto type = ViewType(item->data(kTypeRole).toInt());
    if (type == ViewType::history) {
        select(m_selected);  // the row opens the window and keeps the selection
        Q_EMIT historyWindowRequested();
        return;
    }
    select(type);
}

void ContentView::select(std::optional<ViewType> type) {
    const QSignalBlocker quiet(m_sidebar);  // following the highlight is for the user's moves only
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        const bool selected =
            type && item->data(kTypeRole).isValid() && ViewType(item->data(kTypeRole).toInt()) == *type;
        item->setSelected(selected);
        if (selected) m_sidebar->setCurrentItem(item, QItemSelectionModel::SelectCurrent);
    }
    if (type == m_selected && m_page) return;
    m_selected = type;
    if (m_page) {
        m_detail->removeWidget(m_page);
        delete m_page;
        m_page = nullptr;
    }
    if (type) {
        m_page = m_pages(*type, m_detail);
    } else {
        auto* none = new QLabel(QStringLiteral("Select a view"), m_detail);
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_page = none;
    }
    m_detail->addWidget(m_page);
    m_detail->setCurrentWidget(m_page);
}

void ContentView::handleNavigation(const QVariantMap& userInfo) {
    const QVariant value = userInfo.value(Notifications::Keys::destination);
    if (value.typeId() != QMetaType::QString) return;
    const std::optional<ViewType> target = destinationFor(value.toString());
    if (!target) return;
    if (*target == ViewType::history) {
        Q_EMIT historyWindowRequested();
        return;
    }
    QWidget* before = m_page;
    select(*target);
    // A page built for this request did not see it: hand it over (a page that takes
    // requests has a handleNavigation(QVariantMap) slot).
    if (m_page && m_page != before && m_page->metaObject()->indexOfMethod("handleNavigation(QVariantMap)") >= 0)
        QMetaObject::invokeMethod(m_page, "handleNavigation", Qt::DirectConnection, Q_ARG(QVariantMap, userInfo));
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_onScreen) return;
    m_onScreen = true;
    m_navigation = NotificationCenter::defaultCenter().addObserver(
        Notifications::navigateToDestination, this, [this](const Notification& n) { handleNavigation(n.userInfo); });
    Q_EMIT appeared();
}

void ContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window keeps its content; only a window taken off screen counts.
    if (!m_onScreen || (window() && window()->isMinimized())) return;
    m_onScreen = false;
    disconnect(m_navigation);
    Q_EMIT disappeared();
}

}  // namespace quillsong
