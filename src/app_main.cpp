#include "app/application.h"

#include <QByteArray>
#include <QtGlobal>

int main(int argc, char** argv) {
    // On a Wayland session with XWayland the application runs as an X11 client unless
    // QT_QPA_PLATFORM says otherwise: the recorder's floating panels need window
    // positions, and on desktops without data control only an X11 client can set the
    // clipboard while another window has the focus.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    return quillsong::runApplication(argc, argv);
}
