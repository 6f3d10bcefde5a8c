#include "support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

static void registerAppResources() { Q_INIT_RESOURCE(resources); }

namespace quillsong::test {

void useAppResources() {
    static const bool registered = (registerAppResources(), true);
    Q_UNUSED(registered);
}

bool useLaptopScreen() {
    if (getenv("QT_QPA_PLATFORM")) return false;
    // Static initialisers run before main() makes the private folders: the system's
    // temporary folder holds the screen's description, one file per process.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quillsong-screen-" + std::to_string(getpid()) + ".json")).string();
    std::ofstream out(path, std::ios::trunc);
    out << R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, "screens": [)"
        << R"({"name": "laptop", "x": 0, "y": 0, "width": )" << laptopScreenWidth << R"(, "height": )"
        << laptopScreenHeight << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})";
    out.close();
    if (!out) return false;
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
    // Removed at exit; the platform has read it long before.
    static const struct Remove {
        std::string file;
        ~Remove() { std::remove(file.c_str()); }
    } remove{path};
    return true;
}

QString screenshotFolder() {
    const QString folder = QStringLiteral(QUILLSONG_SOURCE_DIR "/build/screenshots");
    QDir().mkpath(folder);
    return folder;
}

QImage saveScreenshot(QWidget* widget, const QString& name) {
    if (!widget) return {};
    if (!widget->isVisible()) widget->ensurePolished();
    QApplication::processEvents();
    const QPixmap grabbed = widget->grab();
    QImage image(grabbed.size(), QImage::Format_ARGB32);
    image.fill(widget->palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, grabbed);
    painter.end();
    if (!image.save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"))) return {};
    return image;
}

QImage saveScreenScreenshot(const QString& name) {
    QApplication::processEvents();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->geometry();
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(QColor(0x50, 0x58, 0x60));  // the desktop behind the windows
    QPainter painter(&image);
    // Windows first, popups over them, each where the window system put it.
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized()) windows.append(w);
    std::stable_sort(windows.begin(), windows.end(), [](const QWidget* a, const QWidget* b) {
        return !(a->windowType() == Qt::Popup) && b->windowType() == Qt::Popup;
    });
    for (QWidget* w : windows) {
        const QRect frame = w->frameGeometry();
        painter.fillRect(QRect(frame.topLeft() - area.topLeft(), frame.size()), w->palette().color(QPalette::Window));
        painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    }
    painter.end();
    if (!image.save(screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"))) return {};
    return image;
}

}  // namespace quillsong::test
