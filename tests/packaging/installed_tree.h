// What the tests of the installed program share: a staging install of the
// build, a user who may not write it, running commands as that user from a
// folder of its own, and the build tree's picture of the demo to compare
// with.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace korvalith {

// A folder under the system's temporary folder that every user may read
// and enter; removed with everything in it (write bits given back first)
// when it goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path path;
};

// Runs a shell command from `directory`, standard input empty; the time
// limit only guards against a hang.
ProgramRun runCommand(const std::string& command, const std::filesystem::path& directory, int timeLimitSeconds = 120);

// `DESTDIR=<root> cmake --install <build> --prefix /usr/local`, then the
// whole tree made read-only.
struct StagedInstall {
    StagedInstall();
    ScratchFolder root;
    std::filesystem::path prefix; // root + /usr/local
    ProgramRun install;           // cmake's run
};

// The user the installed program runs as: "nobody" when the tests run as
// root (which may write anything), else the user running the tests. It has
// a home and a start folder of its own, both empty at first.
class TestUser {
public:
    TestUser();
    bool isNobody() const { return asNobody; }
    std::string problem; // not empty: no such user could be had

    // `program arguments...` run as the user from its start folder, with
    // only PATH, HOME and `environment` set.
    ProgramRun run(const std::vector<std::string>& command,
                   const std::map<std::string, std::string>& environment = {}) const;
    // A folder of the user's own (created as needed).
    std::filesystem::path ownFolder(const std::filesystem::path& path) const;

    ScratchFolder scratch;
    std::filesystem::path home, start;

private:
    bool asNobody = false;
    unsigned uid = 0, gid = 0;
};

// Every entry below `root` with its kind, size, mode and time of change,
// for telling that a run left a tree as it was.
std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& root);
// The entries that are in only one of two snapshots, one a line.
std::string snapshotDifference(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after);

// The demo's run: the default disks, the picture after 60 frames saved as
// shot.png in the start folder.
extern const std::vector<std::string> demoRunArguments;
// The picture of that run by the build tree's program on the build's own
// demo files, saved into `folder`.
std::filesystem::path buildTreeDemoPicture(const std::filesystem::path& folder);

} // namespace korvalith
