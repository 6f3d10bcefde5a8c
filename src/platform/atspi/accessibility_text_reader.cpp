#include "platform/atspi/accessibility_text_reader.h"

#include "platform/atspi/atspi_support.h"
#include "platform/log/log.h"

#include <QTextBoundaryFinder>

#include <atspi/atspi.h>

#include <unistd.h>

#include <algorithm>

namespace quillsong::AccessibilityTextReader {
namespace {

using namespace atspi_support;

const Log& accessibilityTextReaderLog() {
    static const Log log("AccessibilityTextReader");
    return log;
}

constexpr int kMaxNodes = 2000;

// Depth-first search for the focused accessible below `node`.
Ref<AtspiAccessible> findFocused(AtspiAccessible* node, const Budget& budget, int& visited) {
    if (budget.spent() || ++visited > kMaxNodes) return {};
    if (hasState(node, ATSPI_STATE_FOCUSED)) return Ref<AtspiAccessible>(ATSPI_ACCESSIBLE(g_object_ref(node)));
    CallError error;
    const gint children = atspi_accessible_get_child_count(node, &error);
    if (error.failed()) return {};
    for (gint i = 0; i < children; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node, i, &error));
        if (error.failed() || !child) {
            if (budget.spent()) return {};
            continue;
        }
        if (auto found = findFocused(child.p, budget, visited)) return found;
        if (budget.spent()) return {};
    }
    return {};
}

// The focused accessible of the active window of another application.
Ref<AtspiAccessible> focusedAccessible(const Budget& budget, bool* busFailed) {
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) {
        *busFailed = true;
        return {};
    }
    CallError error;
    const gint apps = atspi_accessible_get_child_count(desktop.p, &error);
    if (error.failed()) {
        *busFailed = true;
        return {};
    }
    const guint self = guint(getpid());
    for (gint a = 0; a < apps && !budget.spent(); ++a) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, a, &error));
        if (error.failed() || !app) continue;
        // Our own process cannot answer while this thread waits for it.
        const guint pid = atspi_accessible_get_process_id(app.p, &error);
        if (error.failed() || pid == self) continue;
        const gint windows = atspi_accessible_get_child_count(app.p, &error);
        if (error.failed()) continue;  // an application that does not answer is skipped
        for (gint w = 0; w < windows && !budget.spent(); ++w) {
            Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app.p, w, &error));
            if (error.failed() || !window) break;
            bool failed = false;
            if (!hasState(window.p, ATSPI_STATE_ACTIVE, &failed)) {
                if (failed) break;
                continue;
            }
            int visited = 0;
            if (auto focused = findFocused(window.p, budget, visited)) return focused;
        }
    }
    return {};
}

QString firstGrapheme(const QString& text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

QString lastGrapheme(const QString& text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return start >= 0 ? text.mid(start) : text;
}

}  // namespace

CursorContext makeCursorContext(const QString& textBefore, const QString& textAfter) {
    CursorContext context;
    context.textBefore = textBefore;
    context.textAfter = textAfter;
    if (!textBefore.isEmpty()) context.charBeforeCursor = lastGrapheme(textBefore);
    if (!textAfter.isEmpty()) context.charAfterCursor = firstGrapheme(textAfter);
    return context;
}

// The text interface of the focused element; none when the bus does not answer
// (`missing` says what the caller then goes without), nothing has the focus or the
// element has no text.
Ref<AtspiText> focusedText(const Budget& budget, const QString& missing) {
    if (!ensureInitialised()) return {};
    bool busFailed = false;
    Ref<AtspiAccessible> focused = focusedAccessible(budget, &busFailed);
    if (busFailed) {
        accessibilityTextReaderLog().info(QStringLiteral("The accessibility bus does not answer; ") + missing);
        resetConnection();
        return {};
    }
    if (!focused) return {};
    return Ref<AtspiText>(atspi_accessible_get_text_iface(focused.p));
}

bool isAccessibilityAvailable() { return ensureInitialised(); }

std::optional<CursorContext> readCursorContext() {
    const Budget budget(kReadBudgetMs);
    Ref<AtspiText> text = focusedText(budget, QStringLiteral("no cursor context"));
    if (!text) return std::nullopt;

    CallError error;
    const gint caret = atspi_text_get_caret_offset(text.p, &error);
    if (error.failed() || caret < 0) return std::nullopt;

    // The selection, when there is one, else the caret with no length.
    gint location = caret;
    gint length = 0;
    const gint selections = atspi_text_get_n_selections(text.p, &error);
    if (!error.failed() && selections > 0) {
        AtspiRange* range = atspi_text_get_selection(text.p, 0, &error);
        if (!error.failed() && range) {
            location = std::min(range->start_offset, range->end_offset);
            length = std::abs(range->end_offset - range->start_offset);
        }
        if (range) g_free(range);
    }
    const gint count = atspi_text_get_character_count(text.p, &error);
    const bool countKnown = !error.failed() && count >= 0;

    QString before;
    const gint n = std::min<gint>(location, kContextLength);
    if (n > 0 && !budget.spent()) {
        gchar* utf8 = atspi_text_get_text(text.p, location - n, location, &error);
        before = error.failed() ? (g_free(utf8), QString()) : takeText(utf8);
    }
    QString after;
    const gint afterStart = location + length;
    const gint afterEnd = countKnown ? std::min(afterStart + kContextLength, count) : afterStart + kContextLength;
    if (afterEnd > afterStart && !budget.spent()) {
        gchar* utf8 = atspi_text_get_text(text.p, afterStart, afterEnd, &error);
        after = error.failed() ? (g_free(utf8), QString()) : takeText(utf8);
    }
    return makeCursorContext(before, after);
}

std::optional<QString> readSelectedText() {
    const Budget budget(kReadBudgetMs);
    Ref<AtspiText> text = focusedText(budget, QStringLiteral("no selected text"));
    if (!text) return std::nullopt;
    CallError error;
    const gint selections = atspi_text_get_n_selections(text.p, &error);
    if (error.failed() || selections <= 0) return std::nullopt;
    AtspiRange* range = atspi_text_get_selection(text.p, 0, &error);
    if (error.failed() || !range) {
        if (range) g_free(range);
        return std::nullopt;
    }
    const gint start = std::min(range->start_offset, range->end_offset);
    const gint end = std::max(range->start_offset, range->end_offset);
    g_free(range);
    if (end <= start) return std::nullopt;
    gchar* utf8 = atspi_text_get_text(text.p, start, end, &error);
    if (error.failed()) {
        g_free(utf8);
        return std::nullopt;
    }
    const QString selected = takeText(utf8);
    if (selected.isEmpty()) return std::nullopt;
    return selected;
}

}  // namespace quillsong::AccessibilityTextReader
