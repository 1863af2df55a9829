// A whole program run as a child process and timed from outside: the wall
// time from spawn to reap and the processor time the system charged it.
#pragma once

#include <string>
#include <vector>

namespace korvalith {

struct ProcessRun {
    bool started = false;
    int exitStatus = -1; // the exit code; -1 when it did not exit normally
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system
    std::string output;    // stdout and stderr together
    std::string error;     // why it could not be started or reaped
};

// Runs `arguments` (the program first, looked up in PATH when it has no
// slash) with stdin from /dev/null and its output kept in `outputPath`.
ProcessRun runProcess(const std::vector<std::string>& arguments, const std::string& outputPath);

} // namespace korvalith
