#pragma once
#include "ui/main/content_view.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QStackedLayout;

namespace quillsong {

// Builds a fresh first-run flow for the window.
using OnboardingFactory = std::function<QWidget*(QWidget* parent)>;

// The application's one window: the first-run flow until onboarding is complete,
// then the main content. Closing it hides it; the window manager decides the rest.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(PageFactory pages = makePlaceholderPage, OnboardingFactory onboarding = {},
                        QWidget* parent = nullptr);

    // Shows a new onboarding flow (false) or the main content (true); the other one is
    // dropped with everything in it.
    void setShowsMainContent(bool mainContent);
    bool showsMainContent() const { return m_content != nullptr; }
    ContentView* contentView() const { return m_content; }
    QWidget* onboardingView() const { return m_onboarding; }
    // The application menu the main content offers (kept across onboarding resets).
    void setApplicationMenu(QMenu* menu);

Q_SIGNALS:
    // The main content was created (the window then is configured as main window).
    void mainContentCreated(ContentView* content);
    void aboutToClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitMinimumHeight();
    PageFactory m_pages;
    OnboardingFactory m_makeOnboarding;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_onboarding = nullptr;
    ContentView* m_content = nullptr;
    QPointer<QMenu> m_applicationMenu;
};

}  // namespace quillsong
