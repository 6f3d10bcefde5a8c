#include "platform/x11/x11_session.h"

#include <QLocale>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace quillsong {

X11Abilities X11Session::probeDisplay() {
    X11Abilities abilities;
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return abilities;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return abilities;
    abilities.display = true;
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 2;
        abilities.rawKeys =
            XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2));
    }
    int majorTest = 0, minorTest = 0;
    abilities.xtest = XTestQueryExtension(display, &event, &error, &majorTest, &minorTest);
    XCloseDisplay(display);
    return abilities;
}

QStringList X11Session::describe(const X11Abilities& a) {
    QStringList lines;
    if (!a.display) {
        lines << QStringLiteral("Hotkeys: no X display answers, so no key reaches Quillsong outside its windows.");
    } else if (a.rawKeys) {
        lines << QStringLiteral(
            "Hotkeys: lone modifier keys (Right Alt, Right Super...) and the middle button are read through XInput 2, "
            "also when a remote desktop or an on-screen keyboard types them; recorded shortcuts are key grabs.");
    } else {
        lines << QStringLiteral(
            "Hotkeys: the X server lacks XInput 2.2, so lone modifier keys and the middle button cannot be watched; "
            "choose a recorded shortcut, which works as a key grab.");
    }
    lines << (a.display && a.xtest
                  ? QStringLiteral("Paste: Ctrl+V (in terminals their own paste keys) is typed through XTest; no "
                                   "permission is needed.")
                  : QStringLiteral("Paste: the X server offers no XTest, so the text stays on the clipboard for you "
                                   "to paste."));
    lines << (a.accessibilityBus
                  ? QStringLiteral("Text around the cursor: read through the accessibility bus, for Smart Insert and "
                                   "Website Modes.")
                  : QStringLiteral("Text around the cursor: the accessibility bus is off, so Smart Insert and Website "
                                   "Modes see nothing; the Accessibility card turns it on."));
    if (!a.display) {
        lines << QStringLiteral("Window context: no X display to capture windows from.");
    } else if (a.ocrLanguages.isEmpty()) {
        lines << QStringLiteral(
            "Window context: windows can be captured, but no text recognition language is installed "
            "(install tesseract-ocr-eng).");
    } else {
        QStringList names;  // "eng" and "chi_sim" as "English" and "Chinese"
        for (const QString& code : a.ocrLanguages) {
            const QLocale::Language language = QLocale::codeToLanguage(QStringView(code).left(3), QLocale::ISO639Part2);
            const QString name = language == QLocale::AnyLanguage ? code : QLocale::languageToString(language);
            if (!names.contains(name)) names << name;
        }
        lines << QStringLiteral("Window context: the focused window is captured through X11 and its text read in %1.")
                     .arg(names.join(QStringLiteral(", ")));
    }
    return lines;
}

bool X11Session::hotkeyWorks(const X11Abilities& a, bool loneModifier) {
    return loneModifier ? a.display && a.rawKeys : a.display;
}

}  // namespace quillsong
