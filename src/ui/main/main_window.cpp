#include "ui/main/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {

MainWindow::MainWindow(PageFactory pages, QWidget* parent) : QWidget(parent), m_pages(std::move(pages)) {
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    resize(950, 730);
}

void MainWindow::setShowsMainContent(bool mainContent) {
    if (mainContent && !m_content) {
        if (m_onboarding) {
            m_stack->removeWidget(m_onboarding);
            m_onboarding->deleteLater();
            m_onboarding = nullptr;
        }
        m_content = new ContentView(m_pages, this);
        fitMinimumHeight();
        // Listeners connect before the content goes on screen, so they see it appear.
        Q_EMIT mainContentCreated(m_content);
        m_stack->addWidget(m_content);
        m_stack->setCurrentWidget(m_content);
    } else if (!mainContent && !m_onboarding && !m_content) {
        // The first-run flow proper arrives with its own subsystem; until then one page
        // greets the user and completes onboarding.
        m_onboarding = new QWidget(this);
        m_onboarding->setObjectName(QStringLiteral("onboardingView"));
        m_onboarding->setMinimumSize(880, 780);
        auto* layout = new QVBoxLayout(m_onboarding);
        layout->addStretch();
        auto* title = new QLabel(QStringLiteral("Welcome to Quillsong"), m_onboarding);
        QFont font = title->font();
        font.setPointSize(24);
        font.setBold(true);
        title->setFont(font);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* start = new QPushButton(QStringLiteral("Get Started"), m_onboarding);
        start->setObjectName(QStringLiteral("completeOnboardingButton"));
        layout->addWidget(start, 0, Qt::AlignCenter);
        layout->addStretch();
        connect(start, &QPushButton::clicked, this, &MainWindow::onboardingCompleted);
        // Return starts right away: the button has the focus and is the default.
        start->setDefault(true);
        m_onboarding->setFocusProxy(start);
        start->setFocus(Qt::OtherFocusReason);
        m_stack->addWidget(m_onboarding);
        m_stack->setCurrentWidget(m_onboarding);
    }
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
