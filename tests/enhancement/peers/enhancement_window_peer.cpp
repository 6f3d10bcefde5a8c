// A window for the context tests, with accessibility on.
//   enhancement_window_peer TITLE TEXT   shows a line edit holding TEXT in large
//   letters, all of it selected; prints "ready" once focused
#include "support/peer_io.h"

#include <QApplication>
#include <QLineEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(app.arguments().value(1));
    edit.setText(app.arguments().value(2));
    QFont font = edit.font();
    font.setPixelSize(48);
    edit.setFont(font);
    edit.setStyleSheet(QStringLiteral("QLineEdit { background: white; color: black; }"));
    edit.resize(900, 120);
    edit.selectAll();
    quillsong::test::peer::sayReadyOnFocus();
    edit.show();
    edit.activateWindow();
    return app.exec();
}
