// The `quillsong` command. A recorder command alone (--toggle-recorder,
// --recorder-press, --recorder-release, --dismiss-recorder) is one D-Bus call to the
// running instance, made by the small QtDBus module beside this program
// (quillsong-command.so), so that compositor key bindings act within milliseconds;
// everything else, and a recorder command with no instance running, runs the
// application (quillsong-app) with the same arguments. This program links no Qt itself:
// it opens the module only for a recorder command, so a plain start loads Qt once, in
// the application.
#include "recorder_command.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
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

// `name` beside this program (build tree), else where it is installed.
std::string besideThisProgram(const char* name, const char* installed) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, size_t(n));
        path = path.substr(0, path.rfind('/') + 1) + name;
        if (::access(path.c_str(), R_OK) == 0) return path;
    }
    return installed;
}

// The recorder command's D-Bus call through the module: its exit code, or
// kRecorderCommandStartsApplication. Without the module the application makes the call.
int callRecorder(int argc, char** argv, const char* method, double started) {
    const std::string module = besideThisProgram("quillsong-command.so", QUILLSONG_INSTALLED_COMMAND);
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto call = handle ? reinterpret_cast<RecorderCommandEntry>(::dlsym(handle, "quillsong_call_recorder")) : nullptr;
    if (!call) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "quillsong: cannot use %s: %s\n", module.c_str(), why ? why : "no entry point");
        return kRecorderCommandStartsApplication;
    }
    return call(argc, argv, method, started);
}
}  // namespace

int main(int argc, char** argv) {
    if (const char* method = recorderMethod(argc, argv)) {
        // A press or release carries the time its process was started, the nearest to
        // the key event, so a slow start or bus cannot turn a tap into a hold.
        const int code = callRecorder(argc, argv, method, startedAt());
        if (code != kRecorderCommandStartsApplication) return code;
    }
    const std::string app = besideThisProgram("quillsong-app", QUILLSONG_INSTALLED_APP);
    ::execv(app.c_str(), argv);
    std::fprintf(stderr, "quillsong: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
