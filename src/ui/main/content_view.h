#pragma once
#include "ui/main/view_type.h"

#include <QMetaObject>
#include <QWidget>

#include <functional>

class QListWidget;
class QMenu;
class QToolButton;
class QStackedWidget;
class QLabel;

namespace quillsong {

// Builds the page of a destination; the pages belong to their own subsystems.
using PageFactory = std::function<QWidget*(ViewType type, QWidget* parent)>;
// A page that names its destination, for pages whose subsystem has not landed.
QWidget* makePlaceholderPage(ViewType type, QWidget* parent);

// The main window's content: the sidebar of destinations and the selected page. While
// it is on screen it follows navigateToDestination.
class ContentView : public QWidget {
    Q_OBJECT
public:
    explicit ContentView(PageFactory pages = makePlaceholderPage, QWidget* parent = nullptr);
    ~ContentView() override;

    std::optional<ViewType> selectedView() const { return m_selected; }
    void select(std::optional<ViewType> type);
    QWidget* currentPage() const { return m_page; }
    void handleNavigation(const QVariantMap& userInfo);
    // The window's application menu, behind a button at the right of the sidebar's
    // header (none: no button).
    void setApplicationMenu(QMenu* menu);
    QToolButton* applicationMenuButton() const { return m_menuButton; }

Q_SIGNALS:
    void historyWindowRequested();
    void appeared();
    void disappeared();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rowActivated(int row);

    PageFactory m_pages;
    QListWidget* m_sidebar = nullptr;
    QToolButton* m_menuButton = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_page = nullptr;
    std::optional<ViewType> m_selected;
    QMetaObject::Connection m_navigation;
    bool m_onScreen = false;
};

}  // namespace quillsong
