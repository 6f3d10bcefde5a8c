// A text field for the cursor-context tests, with accessibility on.
//   cursor_text_peer TEXT   shows a line edit holding TEXT; prints "ready" once focused
//   stdin: "caret N" (caret at N), "select S L" (L characters from S); each answers "ok"
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {
void say(const char* line) {
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("cursor text peer"));
    edit.setText(app.arguments().value(1));
    edit.setCursorPosition(0);
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [](QWindow* window) {
        if (window) say("ready");
    });
    edit.show();
    edit.activateWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return QCoreApplication::quit();
        pending.append(buffer, int(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '));
            pending.remove(0, end + 1);
            if (words.value(0) == QLatin1String("caret")) edit.setCursorPosition(words.value(1).toInt());
            else if (words.value(0) == QLatin1String("select"))
                edit.setSelection(words.value(1).toInt(), words.value(2).toInt());
            say("ok");
        }
    });
    return app.exec();
}
