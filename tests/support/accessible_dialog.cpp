#include "support/accessible_dialog.h"

#include "platform/atspi/atspi_support.h"

#include <QStringList>
#include <QTest>

#include <functional>

namespace quillsong::test {
namespace {
using atspi_support::CallError;
using atspi_support::Ref;
using atspi_support::takeText;

// GTK 4 names a button after its mnemonic label and then its label ("_Share Share"),
// Qt after its label with the ampersand ("&Share").
bool labelled(QString name, const QString& label) {
    name.remove(QLatin1Char('_')).remove(QLatin1Char('&'));
    name = name.simplified();
    return name == label || name == label + QLatin1Char(' ') + label;
}

// Visits `accessible` and its descendants, depth first, until `visit` returns true.
bool walk(AtspiAccessible* accessible, int depth, const std::function<bool(AtspiAccessible*, int)>& visit) {
    if (visit(accessible, depth)) return true;
    CallError error;
    const int count = atspi_accessible_get_child_count(accessible, &error);
    if (error.failed()) return false;
    for (int i = 0; i < count; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, &error));
        if (error.failed() || !child) continue;
        if (walk(child.p, depth + 1, visit)) return true;
    }
    return false;
}

// Ticks or presses the control in `app`; `seen` gets the tree walked.
bool activateIn(AtspiAccessible* app, const DialogControl& control, QString* seen) {
    const AtspiRole role =
        control.kind == DialogControl::Kind::checkBox ? ATSPI_ROLE_CHECK_BOX : ATSPI_ROLE_PUSH_BUTTON;
    return walk(app, 0, [&](AtspiAccessible* node, int depth) {
        CallError error;
        const QString name = takeText(atspi_accessible_get_name(node, &error));
        seen->append(QString(depth * 2, QLatin1Char(' ')) + takeText(atspi_accessible_get_role_name(node, &error)) +
                     QStringLiteral(" \"") + name + QStringLiteral("\"\n"));
        if (atspi_accessible_get_role(node, &error) != role || !labelled(name, control.label)) return false;
        if (control.kind == DialogControl::Kind::checkBox && atspi_support::hasState(node, ATSPI_STATE_CHECKED))
            return true;
        Ref<AtspiAction> action(atspi_accessible_get_action_iface(node));
        if (!action) return false;
        const bool done = atspi_action_do_action(action.p, 0, &error);
        return !error.failed() && done;
    });
}

bool activate(const QString& application, const DialogControl& control, QString* seen) {
    seen->clear();
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return false;
    CallError error;
    const int count = atspi_accessible_get_child_count(desktop.p, &error);
    if (error.failed()) return false;
    for (int i = 0; i < count; ++i) {
        Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, i, &error));
        if (error.failed() || !app || takeText(atspi_accessible_get_name(app.p, &error)) != application) continue;
        atspi_accessible_clear_cache(app.p);  // the dialog may have come since the last look
        if (activateIn(app.p, control, seen)) return true;
    }
    return false;
}
}  // namespace

::testing::AssertionResult answerDialog(const QString& application, const QList<DialogControl>& controls,
                                        int timeoutMs) {
    if (!atspi_support::ensureInitialised())
        return ::testing::AssertionFailure() << "the accessibility bus does not answer";
    for (const DialogControl& control : controls) {
        QString seen;
        if (!QTest::qWaitFor([&] { return activate(application, control, &seen); }, timeoutMs))
            return ::testing::AssertionFailure() << "no \"" << control.label.toStdString() << "\" in "
                                                 << application.toStdString() << "; its windows showed:\n"
                                                 << (seen.isEmpty() ? QStringLiteral("(nothing)") : seen).toStdString();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quillsong::test
