// The `quillsong` command. A recorder command alone (--toggle-recorder,
// --recorder-press, --recorder-release, --dismiss-recorder) is one D-Bus call to the
// running instance, made by this small program with QtDBus only, so that compositor
// key bindings act within milliseconds; everything else, and a recorder command with
// no instance running, runs the application (quillsong-app) with the same arguments.
#include "platform/intents/running_instance.h"

#include <QCoreApplication>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
const char* recorderMethod(int argc, char** argv) {
    if (argc != 2) return nullptr;
    const struct {
        const char* option;
        const char* method;
    } commands[] = {{"--toggle-recorder", "ToggleRecorder"},
                    {"--dismiss-recorder", "DismissRecorder"},
                    {"--recorder-press", "PressRecorder"},
                    {"--recorder-release", "ReleaseRecorder"}};
    for (const auto& c : commands)
        if (std::strcmp(argv[1], c.option) == 0) return c.method;
    return nullptr;
}

// quillsong-app beside this program (build tree), else where it is installed.
std::string applicationPath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, size_t(n));
        path = path.substr(0, path.rfind('/') + 1) + "quillsong-app";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return QUILLSONG_INSTALLED_APP;
}
}  // namespace

int main(int argc, char** argv) {
    if (const char* method = recorderMethod(argc, argv)) {
        QCoreApplication app(argc, argv);
        const quillsong::IntentCallResult result = quillsong::callRunningInstance(QString::fromLatin1(method));
        if (result.ok) {
            if (!result.reply.isEmpty()) std::printf("%s\n", qPrintable(result.reply));
            return 0;
        }
        const bool startsInstance = std::strcmp(method, "ReleaseRecorder") != 0;
        if (!result.noInstance || !startsInstance) {
            std::fprintf(stderr, "quillsong: the running instance did not answer: %s\n", qPrintable(result.error));
            return 1;
        }
    }
    const std::string app = applicationPath();
    ::execv(app.c_str(), argv);
    std::fprintf(stderr, "quillsong: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
