#include "ui/main/window_manager.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/x11/frame_extents.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>

#include <algorithm>

namespace quillsong {

WindowManager::WindowManager(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (m_mainWindow && m_mainWindow->isVisible()) saveMainWindowFrame();
    });
}

QString WindowManager::frameKey() const { return settings::windowFrame(mainWindowFrameName); }

void WindowManager::bringToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

bool WindowManager::hideMainWindow() {
    QWidget* window = findMainWindow();
    if (window) window->hide();
    return window;
}

bool WindowManager::bringMainWindowToFront() {
    QWidget* window = findMainWindow();
    bringToFront(window);
    return window;
}

namespace {
QMargins frameMargins(const QWidget* window) {
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}
}  // namespace

void WindowManager::configureMainWindow(QWidget* window) {
    if (!window) return;
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->objectName() == mainWindowIdentifier) {
            window->close();
            bringToFront(other);
            return;
        }
    }
    // Changing the flags hides the window; the frame it had is the one it gets back.
    std::optional<QMargins> shownFrame;
    if (window->isVisible()) shownFrame = frameMargins(window);
    window->setWindowFlags(Qt::Window);
    window->setWindowTitle(mainWindowTitle);
    window->setMinimumSize(0, 0);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!m_didApplyInitialPlacement) {
        const std::optional<QByteArray> frame = m_defaults.dataValue(frameKey());
        if (!frame || !window->restoreGeometry(*frame)) centre(window, shownFrame);
        m_didApplyInitialPlacement = true;
    }
    registerMainWindow(window);
    window->show();
    window->raise();
}

void WindowManager::centre(QWidget* window, std::optional<QMargins> knownFrame) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QMargins frame;
    if (knownFrame) {
        frame = *knownFrame;
    } else if (window->isVisible()) {
        frame = frameMargins(window);
    } else {
        // Before the first show the frame is not known yet: ask the window manager for it.
        window->winId();
        frame = requestFrameExtents(window->windowHandle()).value_or(QMargins());
    }
    // A window larger than the screen is fitted into it, title bar on screen.
    const QRect available = screen->availableGeometry();
    QSize client = window->size();
    const QSize room = available.size().shrunkBy(frame);
    if (client.width() > room.width() || client.height() > room.height()) {
        client = client.boundedTo(room).expandedTo(window->minimumSize());
        window->resize(client);
    }
    QRect outer(QPoint(), client.grownBy(frame));
    outer.moveCenter(available.center());
    outer.moveTopLeft(QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    // Placed by its client area, which every window manager takes as given.
    window->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), client));
}

void WindowManager::registerMainWindow(QWidget* window) {
    if (!window || window->objectName() == mainWindowIdentifier) return;
    m_mainWindow = window;
    window->setObjectName(mainWindowIdentifier);
    window->installEventFilter(this);
}

QWidget* WindowManager::findMainWindow() {
    if (m_mainWindow) return m_mainWindow;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == mainWindowIdentifier) {
            m_mainWindow = window;
            window->removeEventFilter(this);
            window->installEventFilter(this);
            return window;
        }
    }
    return nullptr;
}

void WindowManager::configureOnboardingWindow(QWidget* window) {
    if (!window) return;
    if (window->objectName() != onboardingWindowIdentifier) window->setObjectName(onboardingWindowIdentifier);
    // A title bar and resizing, but neither closing nor minimising until onboarding is done.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    window->setWindowTitle(onboardingWindowTitle);
    window->setMinimumSize(900, 780);
    if (!window->isVisible()) centre(window);
    bringToFront(window);
}

void WindowManager::saveMainWindowFrame() {
    if (m_mainWindow) m_defaults.set(frameKey(), m_mainWindow->saveGeometry());
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->objectName() == mainWindowIdentifier) windowWillClose(window);
    }
    return QObject::eventFilter(watched, event);
}

void WindowManager::windowWillClose(QWidget* window) {
    if (window == m_mainWindow) saveMainWindowFrame();
    else m_defaults.set(frameKey(), window->saveGeometry());
    window->hide();
    m_mainWindow = nullptr;
    m_didApplyInitialPlacement = false;
}

}  // namespace quillsong
