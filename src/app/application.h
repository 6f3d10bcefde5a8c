#pragma once

namespace quillsong {

// Runs Quillsong: parses the command line, builds the application and its windows,
// and returns the process exit code.
int runApplication(int argc, char** argv);

}  // namespace quillsong
