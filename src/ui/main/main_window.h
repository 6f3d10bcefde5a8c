#pragma once
#include "ui/main/content_view.h"

#include <QWidget>

class QStackedLayout;

namespace quillsong {

// The application's one window: the first-run flow until onboarding is complete,
// then the main content. Closing it hides it; the window manager decides the rest.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(PageFactory pages = makePlaceholderPage, QWidget* parent = nullptr);

    // Shows the onboarding flow (false) or the main content (true).
    void setShowsMainContent(bool mainContent);
    bool showsMainContent() const { return m_content != nullptr; }
    ContentView* contentView() const { return m_content; }

Q_SIGNALS:
    // The first-run flow finished.
    void onboardingCompleted();
    // The main content was created (the window then is configured as main window).
    void mainContentCreated(ContentView* content);
    void aboutToClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitMinimumHeight();
    PageFactory m_pages;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_onboarding = nullptr;
    ContentView* m_content = nullptr;
};

}  // namespace quillsong
