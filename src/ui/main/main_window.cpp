#include "ui/main/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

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
        m_content->setMinimumHeight(730);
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
        m_stack->addWidget(m_onboarding);
        m_stack->setCurrentWidget(m_onboarding);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT aboutToClose();
    QWidget::closeEvent(event);
}

}  // namespace quillsong
