/*
 * Spawns a program, waits for it and collects its times, exit code and output. The output goes
 * through a file that is read only after the child is reaped, so the parent has no pipe to drain
 * while the clock runs. The caller must pass at least the program's name.
 */
#include "bench/simh/process_run.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvalith {

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

} // namespace

ProcessRun runProcess(const std::vector<std::string>& arguments, const std::string& outputPath) {
    ProcessRun run;
    // The pointers lead into the strings of `arguments`, which stay unchanged until the spawn; the
    // null entry ends the list.
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order, so descriptor 1 is already the file. Duplicating it gives both
    // streams one file offset, and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp returns the error number rather than setting errno, hence strerror(failed)
    // below.
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        run.error = arguments[0] + ": cannot be started: " + std::strerror(failed);
        return run;
    }
    run.started = true;
    int status = 0;
    rusage usage{};
    pid_t reaped;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again. wait4 is
    // used because it reports the usage of this one child.
    while ((reaped = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (reaped != pid) {
        run.error = arguments[0] + ": cannot be reaped: " + std::strerror(errno);
        return run;
    }
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // A child ended by a signal has no exit code and gives -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

} // namespace korvalith
