#include "app/application.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
// Sanitized builds only: libsrt (behind FFmpeg's demuxers, opened on first use, maybe
// on a worker thread) keeps a per-thread object that a finished worker takes with it.
// Nothing of ours is involved; the fast unwinder names the library by its frame.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsrt-gnutls.so\n"; }
#endif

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
