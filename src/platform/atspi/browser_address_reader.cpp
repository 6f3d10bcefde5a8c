#include "platform/atspi/browser_address_reader.h"

#include "platform/atspi/atspi_support.h"

#include <unistd.h>

#include <deque>

namespace quillsong::BrowserAddressReader {
namespace {

using namespace atspi_support;

constexpr int kMaxNodes = 3000;

QString accessibleName(AtspiAccessible* node) {
    CallError error;
    QString name = takeText(atspi_accessible_get_name(node, &error));
    if (error.failed()) return {};
    return name;
}

bool isEntry(AtspiAccessible* node) {
    CallError error;
    const AtspiRole role = atspi_accessible_get_role(node, &error);
    if (error.failed()) return false;
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_EDITBAR;
}

// Browsers name their address field; these words cover the common ones
// ("Address and search bar", "Search or enter address", "Location", "URL").
bool namedAsAddress(const QString& name) {
    const QString lower = name.toLower();
    for (const char* word : {"address", "location", "url"})
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

Ref<AtspiAccessible> findAddressEntry(AtspiAccessible* window, const Budget& budget) {
    std::deque<Ref<AtspiAccessible>> queue;
    queue.emplace_back(ATSPI_ACCESSIBLE(g_object_ref(window)));
    Ref<AtspiAccessible> firstSingleLine;
    int visited = 0;
    while (!queue.empty() && !budget.spent() && ++visited <= kMaxNodes) {
        Ref<AtspiAccessible> node = std::move(queue.front());
        queue.pop_front();
        if (isEntry(node.p)) {
            if (namedAsAddress(accessibleName(node.p))) return node;
            if (!firstSingleLine && hasState(node.p, ATSPI_STATE_SINGLE_LINE)) firstSingleLine = std::move(node);
            continue;
        }
        CallError error;
        const gint children = atspi_accessible_get_child_count(node.p, &error);
        if (error.failed()) continue;
        for (gint i = 0; i < children; ++i) {
            Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.p, i, &error));
            if (error.failed() || !child) continue;
            queue.push_back(std::move(child));
        }
    }
    return firstSingleLine;
}

Ref<AtspiAccessible> applicationWithPid(qint64 processId, const Budget& budget, bool* busFailed) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    CallError error;
    const gint apps = desktop ? atspi_accessible_get_child_count(desktop.p, &error) : -1;
    if (!desktop || error.failed()) {
        *busFailed = true;
        return {};
    }
    for (gint a = 0; a < apps && !budget.spent(); ++a) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, a, &error));
        if (error.failed() || !app) continue;
        const guint pid = atspi_accessible_get_process_id(app.p, &error);
        if (!error.failed() && qint64(pid) == processId) return app;
    }
    return {};
}

Ref<AtspiAccessible> browserWindow(AtspiAccessible* app, const Budget& budget) {
    CallError error;
    const gint windows = atspi_accessible_get_child_count(app, &error);
    if (error.failed()) return {};
    Ref<AtspiAccessible> first;
    for (gint w = 0; w < windows && !budget.spent(); ++w) {
        Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, w, &error));
        if (error.failed() || !window) continue;
        if (hasState(window.p, ATSPI_STATE_ACTIVE)) return window;
        if (!first) first = std::move(window);
    }
    return first;
}

}  // namespace

Result readAddress(qint64 processId) {
    // Our own process cannot answer while this thread waits for it.
    if (processId <= 0 || processId == qint64(getpid())) return {Status::applicationNotFound, {}};
    if (!ensureInitialised()) return {Status::accessibilityUnavailable, {}};
    const Budget budget(kReadBudgetMs);
    bool busFailed = false;
    Ref<AtspiAccessible> app = applicationWithPid(processId, budget, &busFailed);
    if (busFailed) {
        resetConnection();
        return {Status::accessibilityUnavailable, {}};
    }
    if (!app) return {Status::applicationNotFound, {}};
    Ref<AtspiAccessible> window = browserWindow(app.p, budget);
    if (!window) return {Status::noWindow, {}};
    Ref<AtspiAccessible> entry = findAddressEntry(window.p, budget);
    if (!entry) return {Status::noAddressEntry, {}};
    Ref<AtspiText> text(atspi_accessible_get_text_iface(entry.p));
    if (!text) return {Status::noAddressEntry, {}};
    CallError error;
    const gint count = atspi_text_get_character_count(text.p, &error);
    if (error.failed()) return {Status::noAddressEntry, {}};
    gchar* utf8 = atspi_text_get_text(text.p, 0, count, &error);
    if (error.failed()) {
        g_free(utf8);
        return {Status::noAddressEntry, {}};
    }
    return {Status::ok, takeText(utf8)};
}

}  // namespace quillsong::BrowserAddressReader
