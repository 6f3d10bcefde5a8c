#include "platform/atspi/browser_address_reader.h"

#include "platform/atspi/atspi_support.h"

#include <unistd.h>

#include <deque>
#include <optional>
#include <vector>

namespace quillsong::BrowserAddressReader {
namespace {

using namespace atspi_support;

// The browser's own controls sit a few levels below its window (Firefox's address bar
// at depth 5, Chromium's at 8); the walk never enters the page and stops early.
constexpr int kMaxDepth = 14;
constexpr int kMaxNodes = 1500;
constexpr int kMaxFields = 24;  // the browser's fields come first, the page's after them
constexpr int kCollectionTimeoutMs = 1000;

QString accessibleName(AtspiAccessible* node) {
    CallError error;
    QString name = takeText(atspi_accessible_get_name(node, &error));
    if (error.failed()) return {};
    return name;
}

// Browsers name their address field; these words cover the common ones
// ("Address and search bar", "Search or enter address", "Location", "URL").
bool namedAsAddress(const QString& name) {
    const QString lower = name.toLower();
    for (const char* word : {"address", "location", "url"})
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

bool isEntryRole(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_EDITBAR;
}

// Web content holds the page's own fields, and menus nothing of the browser's bar.
bool skipsSubtree(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_POPUP_MENU: return true;
    default: return false;
    }
}

std::optional<QString> textOf(AtspiAccessible* node) {
    Ref<AtspiText> text(atspi_accessible_get_text_iface(node));
    if (!text) return std::nullopt;
    CallError error;
    const gint count = atspi_text_get_character_count(text.p, &error);
    if (error.failed()) return std::nullopt;
    gchar* utf8 = atspi_text_get_text(text.p, 0, count, &error);
    if (error.failed()) {
        g_free(utf8);
        return std::nullopt;
    }
    return takeText(utf8);
}

struct Pending {
    Ref<AtspiAccessible> node;
    int depth = 0;
    bool inAddressBox = false;  // below a combo box named as the address field
};

// The address field of a browser window, searched breadth first: an entry named as the
// address (or the editable part of such a combo box), else a combo box so named that
// holds the text itself (Firefox's), else the first single-line entry or text-holding
// combo box of the browser's own controls (names in other languages).
std::optional<QString> findAddress(AtspiAccessible* window, const Budget& budget) {
    std::deque<Pending> queue;
    queue.push_back({Ref<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(window))), 0, false});
    std::optional<QString> fallback;
    int visited = 0;
    while (!queue.empty() && !budget.spent() && ++visited <= kMaxNodes) {
        Pending item = std::move(queue.front());
        queue.pop_front();
        AtspiAccessible* node = item.node.p;
        CallError error;
        const AtspiRole role = atspi_accessible_get_role(node, &error);
        if (error.failed() || skipsSubtree(role)) continue;
        if (isEntryRole(role)) {
            if (item.inAddressBox || namedAsAddress(accessibleName(node))) {
                if (auto text = textOf(node)) return text;
            } else if (!fallback && hasState(node, ATSPI_STATE_SINGLE_LINE)) {
                fallback = textOf(node);
            }
            continue;
        }
        bool inAddressBox = item.inAddressBox;
        if (role == ATSPI_ROLE_COMBO_BOX) {
            const bool named = namedAsAddress(accessibleName(node));
            std::optional<QString> text = textOf(node);
            if (text && !text->trimmed().isEmpty()) {
                if (named) return text;
                if (!fallback) fallback = std::move(text);
            }
            inAddressBox = inAddressBox || named;
        }
        if (item.depth >= kMaxDepth) continue;
        const gint children = atspi_accessible_get_child_count(node, &error);
        if (error.failed()) continue;
        for (gint i = 0; i < children; ++i) {
            Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &error));
            if (error.failed() || !child) continue;
            queue.push_back({std::move(child), item.depth + 1, inAddressBox});
        }
    }
    return fallback;
}

// The browser's fields in tree order, asked in one call that the browser answers
// itself; none when it does not offer the collection interface. `failed`: it offers
// it but did not answer (a browser that hides its tree times out), so nothing else is
// worth asking.
std::optional<std::vector<Ref<AtspiAccessible>>> fieldsInTreeOrder(AtspiAccessible* window, bool* failed) {
    *failed = false;
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection) return std::nullopt;
    GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
    for (AtspiRole role : {ATSPI_ROLE_ENTRY, ATSPI_ROLE_TEXT, ATSPI_ROLE_EDITBAR, ATSPI_ROLE_COMBO_BOX})
        g_array_append_val(roles, role);
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                                  ATSPI_Collection_MATCH_ALL, roles, ATSPI_Collection_MATCH_ANY,
                                                  nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    g_array_unref(roles);
    CallError error;
    // The browser walks its whole window for this one answer: it may take longer than
    // a plain call, on a large page or a busy machine.
    atspi_set_timeout(kCollectionTimeoutMs, 0);
    GArray* found = atspi_collection_get_matches(collection.p, rule.p, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                 kMaxFields, TRUE, &error);
    atspi_set_timeout(kCallTimeoutMs, 0);
    if (error.failed() || !found) {
        if (found) g_array_unref(found);
        *failed = true;
        return std::nullopt;
    }
    std::vector<Ref<AtspiAccessible>> fields;
    for (guint i = 0; i < found->len; ++i) fields.emplace_back(g_array_index(found, AtspiAccessible*, i));
    g_array_unref(found);
    return fields;
}

// The address among fields in tree order: the browser's bar comes before the page.
std::optional<QString> addressAmong(const std::vector<Ref<AtspiAccessible>>& fields, const Budget& budget) {
    std::optional<QString> fallback;
    AtspiAccessible* addressBox = nullptr;  // a combo box named as the address, without text of its own
    for (const Ref<AtspiAccessible>& field : fields) {
        if (budget.spent()) break;
        AtspiAccessible* node = field.p;
        CallError error;
        const AtspiRole role = atspi_accessible_get_role(node, &error);
        if (error.failed()) continue;
        const bool named = namedAsAddress(accessibleName(node));
        if (role == ATSPI_ROLE_COMBO_BOX) {
            std::optional<QString> text = textOf(node);
            const bool holdsText = text && !text->trimmed().isEmpty();
            if (named && holdsText) return text;
            if (named) addressBox = node;
            else if (holdsText && !fallback) fallback = std::move(text);
            continue;
        }
        bool inAddressBox = false;
        if (addressBox) {
            Ref<AtspiAccessible> parent(atspi_accessible_get_parent(node, &error));
            inAddressBox = !error.failed() && parent.p == addressBox;
        }
        if (named || inAddressBox) {
            if (auto text = textOf(node)) return text;
        } else if (!fallback && hasState(node, ATSPI_STATE_SINGLE_LINE)) {
            fallback = textOf(node);
        }
    }
    return fallback;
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
    bool unanswered = false;
    const auto fields = fieldsInTreeOrder(window.p, &unanswered);
    if (unanswered) return {Status::noAddressEntry, {}};
    std::optional<QString> address =
        fields ? addressAmong(*fields, Budget(kReadBudgetMs)) : findAddress(window.p, budget);
    if (!address) return {Status::noAddressEntry, {}};
    return {Status::ok, std::move(*address)};
}

}  // namespace quillsong::BrowserAddressReader
