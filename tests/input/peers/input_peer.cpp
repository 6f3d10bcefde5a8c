// A small X11 client for the input tests: a window with a line edit that reports what
// it receives on stdout, and clipboard commands read from stdin.
//   stdout: "ready" (has the focus), "text:<line edit text>", "key:<shortcut>", "copied", "clip-…",
//           "clip-changed" (each change of the clipboard this client hears of)
//   stdin:  "copy-rich", "copy <text>", "dump", "clear", "focus", "agree"
// With --terminal it behaves like a terminal: Ctrl+Shift+V pastes, Ctrl+V does not.
// With --confirm as well, it asks before a paste as xfce4-terminal does: Ctrl+Shift+V
// reads the clipboard once ("asked:<text>"), and "agree" reads it again and pastes
// ("pasted:<text>"); line breaks are written as \n.
#include "support/peer_io.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

using namespace quillsong::test::peer;

namespace {

QString oneLine(QString text) { return text.replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

class KeyWatcher : public QObject {
public:
    KeyWatcher(QLineEdit* edit, bool terminal, bool confirm) : m_edit(edit), m_terminal(terminal), m_confirm(confirm) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Shift) say(QStringLiteral("seen:Shift"));
        if (key->key() != Qt::Key_V || !(key->modifiers() & Qt::ControlModifier)) return false;
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        say(shift ? QStringLiteral("key:Ctrl+Shift+V") : QStringLiteral("key:Ctrl+V"));
        if (!m_terminal) return false;
        if (shift && m_confirm) say(QStringLiteral("asked:") + oneLine(QGuiApplication::clipboard()->text()));
        else if (shift) m_edit->paste();
        return true;  // a terminal does not paste on Ctrl+V
    }

private:
    QLineEdit* m_edit;
    bool m_terminal;
    bool m_confirm;
};

void dumpClipboard() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return say(QStringLiteral("clip-none"));
    say(QStringLiteral("clip-formats:") + mime->formats().join(QLatin1Char(',')));
    say(QStringLiteral("clip-text:") + mime->text());
    say(QStringLiteral("clip-html:") + (mime->hasHtml() ? mime->html() : QString()));
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    say(QStringLiteral("clip-image:%1x%2").arg(image.width()).arg(image.height()));
    // The bare text/plain flavour as offered, read as the UTF-8 a Wayland client expects.
    say(QStringLiteral("clip-plain:") + QString::fromUtf8(mime->data(QStringLiteral("text/plain"))));
    say(QStringLiteral("clip-utf8:") + QString::fromUtf8(mime->data(QStringLiteral("text/plain;charset=utf-8"))));
}

void copyRich() {
    auto* mime = new QMimeData();
    mime->setText(QStringLiteral("user text"));
    mime->setHtml(QStringLiteral("<b>user</b>"));
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    mime->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(mime);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool terminal = app.arguments().contains(QStringLiteral("--terminal"));
    const bool confirm = app.arguments().contains(QStringLiteral("--confirm"));
    QLineEdit edit;
    KeyWatcher watcher(&edit, terminal, confirm);
    edit.installEventFilter(&watcher);
    edit.setWindowTitle(QStringLiteral("input peer"));
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) { say(QStringLiteral("text:") + text); });
    // Until it has heard of a change, this client still reads the clipboard's formats as
    // the previous owner offered them.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     [] { say(QStringLiteral("clip-changed")); });
    sayReadyOnFocus();
    edit.show();
    edit.activateWindow();

    CommandReader commands([&](const QString& command) {
        if (command == QLatin1String("copy-rich")) {
            copyRich();
            say(QStringLiteral("copied"));
        } else if (command.startsWith(QLatin1String("copy "))) {
            QGuiApplication::clipboard()->setText(command.mid(5));
            say(QStringLiteral("copied"));
        } else if (command == QLatin1String("dump")) dumpClipboard();
        else if (command == QLatin1String("clear")) {
            edit.clear();
            say(QStringLiteral("cleared"));
        } else if (command == QLatin1String("focus")) edit.activateWindow();
        else if (command == QLatin1String("agree"))
            say(QStringLiteral("pasted:") + oneLine(QGuiApplication::clipboard()->text()));
    });
    return app.exec();
}
