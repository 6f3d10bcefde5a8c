#pragma once

// The entry of the recorder command module (quillsong-command.so): makes the D-Bus call
// of `method` ("ToggleRecorder", "PressRecorder", ...) to the running instance and
// returns the command's exit code, or kRecorderCommandStartsApplication when no
// instance runs and the command should start the application.
extern "C" int quillsong_call_recorder(int argc, char** argv, const char* method, double startedAt);
using RecorderCommandEntry = decltype(&quillsong_call_recorder);

inline constexpr int kRecorderCommandStartsApplication = -1;
