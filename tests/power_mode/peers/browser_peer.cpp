// A browser-like window for the mode-selection tests, with accessibility on.
//   browser_peer URL   a window with a search field and an address field holding URL;
//                      prints "ready" once it has the focus
//   stdin: "url TEXT" sets the address field (answers "ok")
// Its WM_CLASS instance comes from RESOURCE_NAME; ADDRESS_NAME names the address field
// (the Chromium family's name when unset).
#include "support/peer_io.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

using namespace quillsong::test::peer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("browser peer"));
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit(QStringLiteral("find in page"));
    search->setAccessibleName(QStringLiteral("Find"));
    auto* address = new QLineEdit(app.arguments().value(1));
    const QString addressName = qEnvironmentVariable("ADDRESS_NAME");
    address->setAccessibleName(addressName.isEmpty() ? QStringLiteral("Address and search bar") : addressName);
    layout->addWidget(search);
    layout->addWidget(address);
    sayReadyOnFocus();
    window.show();
    window.activateWindow();

    CommandReader commands([&](const QString& line) {
        if (line.startsWith(QLatin1String("url "))) address->setText(line.mid(4));
        say(QStringLiteral("ok"));
    });
    return app.exec();
}
