#include "support/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

static void registerAppResources() { Q_INIT_RESOURCE(resources); }

namespace quillsong::test {

void useAppResources() {
    static const bool registered = (registerAppResources(), true);
    Q_UNUSED(registered);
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

}  // namespace quillsong::test
