// A browser-like window for the mode-selection tests, with accessibility on.
//   browser_peer URL   a window with a search field and an address field holding URL;
//                      prints "ready" once it has the focus
//   stdin: "url TEXT" sets the address field (answers "ok")
// Its WM_CLASS instance comes from RESOURCE_NAME.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>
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
    QWidget window;
    window.setWindowTitle(QStringLiteral("browser peer"));
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit(QStringLiteral("find in page"));
    search->setAccessibleName(QStringLiteral("Find"));
    auto* address = new QLineEdit(app.arguments().value(1));
    address->setAccessibleName(QStringLiteral("Address and search bar"));
    layout->addWidget(search);
    layout->addWidget(address);
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [](QWindow* focus) {
        if (focus) say("ready");
    });
    window.show();
    window.activateWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) return QCoreApplication::quit();
        pending.append(buffer, int(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(QLatin1String("url "))) address->setText(line.mid(4));
            say("ok");
        }
    });
    return app.exec();
}
