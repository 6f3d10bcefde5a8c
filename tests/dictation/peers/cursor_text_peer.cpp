// A text field for the cursor-context tests, with accessibility on.
//   cursor_text_peer TEXT   shows a line edit holding TEXT; prints "ready" once focused
//   stdin: "caret N" (caret at N), "select S L" (L characters from S); each answers "ok"
#include "support/peer_io.h"

#include <QApplication>
#include <QLineEdit>

using namespace quillsong::test::peer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("cursor text peer"));
    edit.setText(app.arguments().value(1));
    edit.setCursorPosition(0);
    sayReadyOnFocus();
    edit.show();
    edit.activateWindow();

    CommandReader commands([&](const QString& line) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("caret")) edit.setCursorPosition(words.value(1).toInt());
        else if (words.value(0) == QLatin1String("select"))
            edit.setSelection(words.value(1).toInt(), words.value(2).toInt());
        say(QStringLiteral("ok"));
    });
    return app.exec();
}
