// The `quillsong` command. A recorder command alone (--toggle-recorder,
// --recorder-press, --recorder-release, --dismiss-recorder) is one D-Bus call to the
// running instance, made by this small program through libdbus without Qt, so that
// compositor key bindings act within milliseconds; everything else, and a recorder
// command with no instance running, runs the application (quillsong-app) with the same
// arguments.
#include "platform/intents/instance_call.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

double seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct ProcessStart {
    double bootSeconds = 0;  // on CLOCK_BOOTTIME
    long parent = 0;
};

// A process's start and parent from /proc/PID/stat.
bool readProcessStart(const char* statPath, ProcessStart& start) {
    std::FILE* stat = std::fopen(statPath, "re");
    if (!stat) return false;
    char line[1024] = {};
    const size_t n = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    // After the name's ')': field 4 (parent) comes 2 fields on, field 22 (start time in
    // clock ticks after boot) 20 fields on.
    const char* field = n ? std::strrchr(line, ')') : nullptr;
    for (int i = 1; i <= 20 && field; ++i) {
        field = std::strchr(field + 1, ' ');
        if (field && i == 2) start.parent = std::strtol(field + 1, nullptr, 10);
    }
    if (!field) return false;
    start.bootSeconds = std::strtod(field + 1, nullptr) / double(::sysconf(_SC_CLK_TCK));
    return true;
}

// When the key event that runs this command happened, as near as can be told, on
// CLOCK_MONOTONIC; now where /proc does not tell. Compositors run a binding's command
// through a shell (sway: `sh -c`), started in the order of the key events; the shell
// forks this process only once it gets the CPU, so under load a release's command can
// start before its press's. A parent started just before this process (the shell, a
// wrapper) therefore stands for the key event.
double startedAt() {
    const double now = seconds(CLOCK_MONOTONIC);
    ProcessStart self;
    if (!readProcessStart("/proc/self/stat", self)) return now;
    double start = self.bootSeconds;
    ProcessStart parent;
    const std::string parentStat = "/proc/" + std::to_string(self.parent) + "/stat";
    if (self.parent > 1 && readProcessStart(parentStat.c_str(), parent) && parent.bootSeconds <= start &&
        start - parent.bootSeconds < 1.0)
        start = parent.bootSeconds;
    const double age = seconds(CLOCK_BOOTTIME) - start;
    return age >= 0 && age < 60 ? now - age : now;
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
        // A press or release carries the time its process was started, the nearest to
        // the key event, so a slow start or bus cannot turn a tap into a hold.
        const double started = startedAt();
        std::string name = method;
        std::optional<double> time;
        if (name == "PressRecorder" || name == "ReleaseRecorder") {
            name += "At";
            time = started;
        }
        const quillsong::InstanceCallResult result = quillsong::callInstance(name.c_str(), time);
        if (result.ok) {
            if (!result.reply.empty()) std::printf("%s\n", result.reply.c_str());
            return 0;
        }
        const bool startsInstance = std::strcmp(method, "ReleaseRecorder") != 0;
        if (!result.noInstance || !startsInstance) {
            std::fprintf(stderr, "quillsong: the running instance did not answer: %s\n", result.error.c_str());
            return 1;
        }
    }
    const std::string app = applicationPath();
    ::execv(app.c_str(), argv);
    std::fprintf(stderr, "quillsong: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
