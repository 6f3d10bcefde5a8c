#pragma once
// The mode-selection services of the application over a settings file of their own.
#include "fake_enhancement.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"

#include "support/waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

namespace quillsong::test {

struct SelectionServices {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    PowerModeManager store{defaults};
    PowerModeSessionManager session{defaults};
    FakeEnhancement enhancement;
    BrowserURLService browserURLs;
    ActiveWindowService service{store, session, browserURLs};
};

// Asks `ready` every 50 ms until it holds: each question may walk another process's
// accessibility tree, so it is not asked on every turn of the event loop.
template <class F>
bool pollUntil(F ready, int timeoutMs = kEventWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (ready()) return true;
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return ready();
}

}  // namespace quillsong::test
