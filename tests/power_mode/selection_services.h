#pragma once
// The mode-selection services of the application over a settings file of their own.
#include "fake_enhancement.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"

#include <QTemporaryDir>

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

}  // namespace quillsong::test
