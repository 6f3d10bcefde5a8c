#include "enhancement/screen_capture_service.h"

#include "audio/media_libraries.h"

#include "platform/async/cancellation.h"
#include "platform/log/log.h"
#include "platform/wayland/wayland_session.h"
#include "platform/x11/x11_error_trap.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <tesseract/capi.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace quillsong {

namespace {

const Log& screenCaptureServiceLog() {
    static const Log log("ScreenCaptureService");
    return log;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

QByteArray property(Display* display, ::Window window, const char* name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, 1 << 20, False, type, &actualType, &format, &count, &remaining,
                           &data) != Success ||
        !data)
        return {};
    const int unit = format == 32 ? int(sizeof(long)) : format / 8;
    QByteArray bytes(reinterpret_cast<const char*>(data), int(count) * unit);
    XFree(data);
    return bytes;
}

QList<unsigned long> longs(const QByteArray& bytes) {
    QList<unsigned long> values;
    for (qsizetype i = 0; i + qsizetype(sizeof(long)) <= bytes.size(); i += sizeof(long))
        values.append(*reinterpret_cast<const unsigned long*>(bytes.constData() + i));
    return values;
}

std::optional<qint64> windowPid(Display* display, ::Window window) {
    const QList<unsigned long> pid = longs(property(display, window, "_NET_WM_PID", XA_CARDINAL));
    if (pid.isEmpty()) return std::nullopt;
    return qint64(pid.first());
}

bool hasAtom(Display* display, ::Window window, const char* propertyName, const char* atomName) {
    const Atom wanted = XInternAtom(display, atomName, False);
    for (unsigned long a : longs(property(display, window, propertyName, XA_ATOM)))
        if (a == wanted) return true;
    return false;
}

ScreenCaptureService::Window describe(Display* display, ::Window id) {
    ScreenCaptureService::Window window;
    window.id = id;
    window.pid = windowPid(display, id);
    const QByteArray wmClass = property(display, id, "WM_CLASS", XA_STRING);
    // Instance name, then class name, each NUL-terminated.
    const QList<QByteArray> parts = wmClass.split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty()) window.appName = QString::fromLocal8Bit(parts[1]);
    else if (!parts.isEmpty() && !parts[0].isEmpty()) window.appName = QString::fromLocal8Bit(parts[0]);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QByteArray title = property(display, id, "_NET_WM_NAME", utf8);
    if (title.isNull()) title = property(display, id, "WM_NAME", AnyPropertyType);
    if (!title.isNull()) window.title = QString::fromUtf8(title);
    const QByteArray types = property(display, id, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    window.layer = types.isEmpty() || hasAtom(display, id, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL") ||
                           hasAtom(display, id, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG")
                       ? 0
                       : 1;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, id, &attributes)) {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, id, attributes.root, 0, 0, &x, &y, &child);
        window.frame = QRect(x, y, attributes.width, attributes.height);
        window.isOnScreen =
            attributes.map_state == IsViewable && !hasAtom(display, id, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN");
    }
    return window;
}

// The managed windows, topmost first.
QList<ScreenCaptureService::Window> listWindows(Display* display) {
    const ::Window root = DefaultRootWindow(display);
    QList<unsigned long> ids = longs(property(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW));
    if (ids.isEmpty()) ids = longs(property(display, root, "_NET_CLIENT_LIST", XA_WINDOW));
    if (ids.isEmpty()) {
        // No window manager: the root's children, bottom to top.
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) ids.append(children[i]);
            if (children) XFree(children);
        }
    }
    QList<ScreenCaptureService::Window> windows;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) windows.append(describe(display, *it));
    return windows;
}

std::optional<qint64> frontmostPid(Display* display) {
    const QList<unsigned long> active =
        longs(property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW));
    if (active.isEmpty() || active.first() == 0) return std::nullopt;
    return windowPid(display, active.first());
}

QImage grab(Display* display, const ScreenCaptureService::Window& window) {
    if (window.frame.isEmpty()) return {};
    XImage* image = XGetImage(display, window.id, 0, 0, unsigned(window.frame.width()), unsigned(window.frame.height()),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    QImage picture;
    if (image->bits_per_pixel == 32) {
        picture = QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                         image->bytes_per_line, QImage::Format_RGB32)
                      .copy();
    } else {
        picture = QImage(image->width, image->height, QImage::Format_RGB32);
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                picture.setPixel(x, y,
                                 qRgb(int((p & image->red_mask) * 255 / image->red_mask),
                                      int((p & image->green_mask) * 255 / image->green_mask),
                                      int((p & image->blue_mask) * 255 / image->blue_mask)));
            }
    }
    XDestroyImage(image);
    return picture;
}

}  // namespace

bool ScreenCaptureService::hasCaptureAccess() {
    const DisplayPtr display(XOpenDisplay(nullptr));
    return display != nullptr;
}

std::optional<ScreenCaptureService::Window> ScreenCaptureService::findTargetWindow(const QList<Window>& windows,
                                                                                   qint64 ownPid,
                                                                                   std::optional<qint64> frontmostPid,
                                                                                   bool frontmostOnly) {
    const auto ordinary = [ownPid](const Window& w) { return w.pid != ownPid && w.layer == 0 && w.isOnScreen; };
    if (frontmostPid)
        for (const Window& w : windows)
            if (w.pid == frontmostPid && ordinary(w)) return w;
    if (frontmostOnly) return std::nullopt;
    for (const Window& w : windows)
        if (ordinary(w)) return w;
    return std::nullopt;
}

QString ScreenCaptureService::windowContextText(const Window& window, const std::optional<QString>& recognised) {
    const QString app = window.appName.value_or(QStringLiteral("Unknown"));
    const QString title = window.title.value_or(app);
    return QStringLiteral("Active Window: ") + title + QStringLiteral("\nApplication: ") + app +
           QStringLiteral("\nWindow Content:\n") + recognised.value_or(QStringLiteral("No text detected via OCR"));
}

QString ScreenCaptureService::recognitionLanguages(const QString& transcriptionLanguage, const QStringList& installed,
                                                   const QString& systemLanguage) {
    const QString english = QStringLiteral("eng");
    QString language = transcriptionLanguage.trimmed().toLower();
    if (language.isEmpty() || language == QLatin1String("auto")) language = systemLanguage.toLower();
    language = language.section(u'_', 0, 0).section(u'-', 0, 0);
    QString code;
    if (language == QLatin1String("zh")) code = QStringLiteral("chi_sim");
    else if (language == QLatin1String("no") || language == QLatin1String("nb") || language == QLatin1String("nn"))
        code = QStringLiteral("nor");
    else if (const QLocale::Language named = QLocale::codeToLanguage(language, QLocale::ISO639Part1);
             named != QLocale::AnyLanguage)
        code = QLocale::languageToCode(named, QLocale::ISO639Part2T);
    if (code.isEmpty() || code == english || !installed.contains(code)) return english;
    return installed.contains(english) ? code + QLatin1Char('+') + english : code;
}

QStringList ScreenCaptureService::installedRecognitionLanguages() {
    QStringList folders;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) folders << prefix << QDir(prefix).filePath(QStringLiteral("tessdata"));
    else
        folders << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
                << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata");
    QStringList languages;
    for (const QString& folder : folders)
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files))
            if (!languages.contains(file.completeBaseName())) languages << file.completeBaseName();
    return languages;
}

QCoro::Task<std::optional<QString>> ScreenCaptureService::recognizeText(QImage image, QString languages) {
    if (image.isNull()) co_return std::nullopt;
    auto recognising = runInPool([image = image.convertToFormat(QImage::Format_RGB888),
                                  languages = languages.toUtf8()]() -> std::optional<QString> {
        // The recogniser's C interface, from the library opened on first use.
        const auto symbol = [](const char* name) { return media::recognizerSymbol(name); };
        const auto create = reinterpret_cast<decltype(&TessBaseAPICreate)>(symbol("TessBaseAPICreate"));
        const auto destroy = reinterpret_cast<decltype(&TessBaseAPIDelete)>(symbol("TessBaseAPIDelete"));
        const auto init = reinterpret_cast<decltype(&TessBaseAPIInit2)>(symbol("TessBaseAPIInit2"));
        const auto setMode =
            reinterpret_cast<decltype(&TessBaseAPISetPageSegMode)>(symbol("TessBaseAPISetPageSegMode"));
        const auto setImage = reinterpret_cast<decltype(&TessBaseAPISetImage)>(symbol("TessBaseAPISetImage"));
        const auto utf8Text = reinterpret_cast<decltype(&TessBaseAPIGetUTF8Text)>(symbol("TessBaseAPIGetUTF8Text"));
        const auto deleteText = reinterpret_cast<decltype(&TessDeleteText)>(symbol("TessDeleteText"));
        const auto end = reinterpret_cast<decltype(&TessBaseAPIEnd)>(symbol("TessBaseAPIEnd"));
        if (!create || !destroy || !init || !setMode || !setImage || !utf8Text || !deleteText || !end) {
            screenCaptureServiceLog().error(QStringLiteral("The text recogniser (libtesseract) is not installed"));
            return std::nullopt;
        }
        const std::unique_ptr<TessBaseAPI, decltype(destroy)> api(create(), destroy);
        if (!api || init(api.get(), nullptr, languages.constData(), tesseract::OEM_DEFAULT) != 0) return std::nullopt;
        setMode(api.get(), tesseract::PSM_AUTO);
        setImage(api.get(), image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
        const std::unique_ptr<char, decltype(deleteText)> text(utf8Text(api.get()), deleteText);
        end(api.get());
        if (!text) return std::nullopt;
        QStringList lines;
        for (const QString& line : QString::fromUtf8(text.get()).split(u'\n'))
            if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
        if (lines.isEmpty()) return std::nullopt;
        return lines.join(u'\n');
    });
    co_return co_await std::move(recognising);
}

QCoro::Task<std::optional<QString>> ScreenCaptureService::captureAndExtractText(QString transcriptionLanguage) {
    if (m_isCapturing) co_return std::nullopt;
    m_isCapturing = true;
    QPointer<ScreenCaptureService> self(this);
    // Every way out drops the flag just after the capture returns.
    const auto finish = [self] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->m_isCapturing = false;
        });
    };

    std::optional<Window> target;
    QImage picture;
    {
        const DisplayPtr display(XOpenDisplay(nullptr));
        if (!display) {
            finish();
            co_return std::nullopt;
        }
        X11ErrorTrap trap(display.get());
        target = findTargetWindow(listWindows(display.get()), QCoreApplication::applicationPid(),
                                  frontmostPid(display.get()), WaylandSession::isWaylandSession());
        if (target) picture = grab(display.get(), *target);
        if (trap.errorCode() != 0) picture = QImage();
    }
    if (!target || picture.isNull()) {
        finish();
        co_return std::nullopt;
    }
    const QImage doubled =
        picture.scaled(picture.width() * 2, picture.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString languages =
        recognitionLanguages(transcriptionLanguage, installedRecognitionLanguages(), QLocale::system().name());
    screenCaptureServiceLog().info(QStringLiteral("Recognising window text in %1").arg(languages));
    auto recognising = recognizeText(doubled, languages);
    const std::optional<QString> recognised = co_await std::move(recognising);
    if (!self) co_return std::nullopt;
    const QString text = windowContextText(*target, recognised);
    m_lastCapturedText = text;
    screenCaptureServiceLog().info(
        QStringLiteral("Captured the text of a window of %1").arg(target->appName.value_or("Unknown")));
    Q_EMIT lastCapturedTextChanged();
    finish();
    co_return text;
}

}  // namespace quillsong
