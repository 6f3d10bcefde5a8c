#include "platform/atspi/active_application.h"

#include "platform/atspi/atspi_support.h"

#include <unistd.h>

namespace quillsong {

using namespace atspi_support;

std::optional<AccessibleApplication> activeAccessibleApplication() {
    if (!ensureInitialised()) return std::nullopt;
    const Budget budget(4 * kCallTimeoutMs);
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return std::nullopt;
    CallError error;
    const gint apps = atspi_accessible_get_child_count(desktop.p, &error);
    if (error.failed()) {
        resetConnection();
        return std::nullopt;
    }
    const guint self = guint(getpid());
    for (gint a = 0; a < apps && !budget.spent(); ++a) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, a, &error));
        if (error.failed() || !app) continue;
        const guint pid = atspi_accessible_get_process_id(app.p, &error);
        if (error.failed() || pid == self) continue;  // our own process cannot answer while we wait
        const gint windows = atspi_accessible_get_child_count(app.p, &error);
        if (error.failed()) continue;
        for (gint w = 0; w < windows && !budget.spent(); ++w) {
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.p, w, &error));
            if (error.failed() || !window) break;
            if (!hasState(window.p, ATSPI_STATE_ACTIVE)) continue;
            const QString name = takeText(atspi_accessible_get_name(app.p, &error));
            if (error.failed() || name.isEmpty()) break;
            return AccessibleApplication{name, qint64(pid)};
        }
    }
    return std::nullopt;
}

}  // namespace quillsong
