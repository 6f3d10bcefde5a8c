#pragma once
// One method call of the running instance through libdbus, for the `quillsong`
// launcher: without Qt the command that a compositor key binding runs starts in a few
// milliseconds, and the press reaches the app that much sooner.
#include <optional>
#include <string>

namespace quillsong {

struct InstanceCallResult {
    bool ok = false;
    bool noInstance = false;  // nobody owns the name (and D-Bus could not start one)
    std::string reply;        // the text answer of the recorder actions
    std::string error;        // when !ok
};

// Calls `method` with no argument, or with the one double `time`, and waits up to 30 s
// (the running instance may still be starting).
InstanceCallResult callInstance(const char* method, std::optional<double> time);

}  // namespace quillsong
