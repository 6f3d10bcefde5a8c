#include "ui/main/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QStackedLayout>

#include <algorithm>

namespace quillsong {

MainWindow::MainWindow(PageFactory pages, OnboardingFactory onboarding, QWidget* parent)
    : QWidget(parent), m_pages(std::move(pages)), m_makeOnboarding(std::move(onboarding)) {
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    resize(950, 730);
}

void MainWindow::setShowsMainContent(bool mainContent) {
    if (mainContent && !m_content) {
        if (m_onboarding) {
            m_stack->removeWidget(m_onboarding);
            m_onboarding->hide();
            m_onboarding->deleteLater();
            m_onboarding = nullptr;
        }
        m_content = new ContentView(m_pages, this);
        if (m_applicationMenu) m_content->setApplicationMenu(m_applicationMenu);
        fitMinimumHeight();
        // Listeners connect before the content goes on screen, so they see it appear.
        Q_EMIT mainContentCreated(m_content);
        m_stack->addWidget(m_content);
        m_stack->setCurrentWidget(m_content);
    } else if (!mainContent && !m_onboarding) {
        if (m_content) {
            m_stack->removeWidget(m_content);
            m_content->hide();  // its listeners see it disappear
            m_content->deleteLater();
            m_content = nullptr;
        }
        m_onboarding = m_makeOnboarding ? m_makeOnboarding(this) : new QWidget(this);
        if (m_onboarding->objectName().isEmpty()) m_onboarding->setObjectName(QStringLiteral("onboardingView"));
        m_stack->addWidget(m_onboarding);
        m_stack->setCurrentWidget(m_onboarding);
    }
}

void MainWindow::setApplicationMenu(QMenu* menu) {
    m_applicationMenu = menu;
    if (m_content) m_content->setApplicationMenu(menu);
}

void MainWindow::fitMinimumHeight() {
    if (!m_content) return;
    // 730 px where the screen has room; on a smaller one (a 768 px laptop with a panel)
    // what the screen offers below the title bar, so the whole window stays reachable.
    constexpr int kPreferred = 730;
    constexpr int kTitleBarAllowance = 40;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() - kTitleBarAllowance : kPreferred;
    m_content->setMinimumHeight(std::clamp(room, 400, kPreferred));
    if (height() > room && room >= 400) resize(width(), room);
}

void MainWindow::showEvent(QShowEvent* event) {
    fitMinimumHeight();
    QWidget::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT aboutToClose();
    QWidget::closeEvent(event);
}

}  // namespace quillsong
