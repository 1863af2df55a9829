/*
 * Runs programs against a staged install as a user without write rights and describes what a run
 * changed. StagedInstall, TestUser and buildTreeDemoPicture build command text for runCommand,
 * which hands it to the shell and collects both streams through temporary files. Scratch folders
 * remove their contents when destroyed, so their paths are good only while the owner lives.
 * TestUser reports a missing user through `problem`, to be looked at before `run`.
 */
#include "tests/packaging/installed_tree.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace korvalith {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
constexpr fs::perms readAndEnter = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec;

// A file name of its own for each captured stream.
fs::path captureFile(const char* stream) {
    static unsigned counter = 0;
    return fs::temp_directory_path() /
           ("korvalith_capture_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "." + stream);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + shellQuoted(word);
    return text;
}

} // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
    // mkdtemp replaces the six X's in this buffer with a unique ending and makes the folder; when
    // it fails, path stays empty and the destructor has nothing to remove.
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()))
        path = pattern;
    std::error_code ignored;
    // mkdtemp makes the folder with mode 0700, which would shut out the user nobody; this widens
    // it to 0755.
    fs::permissions(path, readAndEnter, ignored);
}

ScratchFolder::~ScratchFolder() {
    if (path.empty())
        return;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    // Removing an entry takes write permission on the folder holding it, so only folders get the
    // bit back. Links are passed over because the change would land on their target.
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

ProgramRun runCommand(const std::string& command, const fs::path& directory, int timeLimitSeconds) {
    const fs::path out = captureFile("out"), err = captureFile("err");
    // The command is quoted as one word for the inner sh, so pipes and semicolons in it stay under
    // the time limit and the redirections. When the limit strikes, timeout exits with 124.
    const std::string line = "cd " + shellQuoted(directory.string()) + " && timeout " +
                             std::to_string(timeLimitSeconds) + " sh -c " + shellQuoted(command) + " </dev/null >" +
                             shellQuoted(out.string()) + " 2>" + shellQuoted(err.string());
    const int raw = std::system(line.c_str());
    ProgramRun run;
    // system gives a wait status, not an exit code: a raw 256 means exit code 1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readWholeFile(out);
    run.err = readWholeFile(err);
    std::error_code ignored;
    fs::remove(out, ignored);
    fs::remove(err, ignored);
    return run;
}

StagedInstall::StagedInstall() : root("korvalith_stage_") {
    // No leading slash here, since appending an absolute /usr would replace the root instead of
    // extending it.
    prefix = root.path / "usr" / "local";
    install = runCommand("DESTDIR=" + shellQuoted(root.path.string()) + " " + shellQuoted(CMAKE_COMMAND_PATH) +
                             " --install " + shellQuoted(BUILD_DIR) + " --prefix /usr/local",
                         root.path);
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root.path / "usr", ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), writeBits, fs::perm_options::remove, ignored);
}

TestUser::TestUser() : scratch("korvalith_user_") {
    asNobody = geteuid() == 0;
    uid = geteuid();
    gid = getegid();
    if (asNobody) {
        const passwd* user = getpwnam("nobody");
        const group* nogroup = getgrnam("nogroup");
        if (!user || !nogroup) {
            problem = "running as root, but there is no user nobody and group nogroup to drop to";
            return;
        }
        uid = user->pw_uid;
        gid = nogroup->gr_gid;
    }
    home = ownFolder(scratch.path / "home");
    start = ownFolder(scratch.path / "start");
}

fs::path TestUser::ownFolder(const fs::path& path) const {
    std::error_code ignored;
    fs::create_directories(path, ignored);
    // Goes from the new folder up and stops short of the scratch folder: for scratch/home/a it
    // hands over a, then home.
    for (fs::path part = path; part != scratch.path && part.has_relative_path(); part = part.parent_path())
        if (asNobody && chown(part.c_str(), uid, gid) != 0)
            break;
    return path;
}

ProgramRun TestUser::run(const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& environment) const {
    // setpriv comes first, while the process still has root's right to change ids. env then starts
    // from nothing; a later assignment wins, so `environment` can replace HOME or PATH. Its names
    // go in unquoted and must be plain identifiers.
    std::string line;
    if (asNobody)
        line = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(gid) + " --clear-groups ";
    line += "env -i PATH=/usr/bin:/bin HOME=" + shellQuoted(home.string());
    for (const auto& [name, value] : environment)
        line += " " + name + "=" + shellQuoted(value);
    // The outer shell opens the capture files before setpriv acts, so the user needs no right to
    // write them.
    return runCommand(line + " " + joined(command), start);
}

std::map<std::string, std::string> treeSnapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        // Modes are written in decimal: 0444 reads as 292.
        std::string facts = std::to_string(int(status.type())) + " " + std::to_string(int(status.permissions()));
        if (status.type() == fs::file_type::regular)
            facts += " " + std::to_string(it->file_size(error)) + " " +
                     std::to_string(it->last_write_time(error).time_since_epoch().count());
        entries[fs::relative(it->path(), root).string()] = facts;
    }
    return entries;
}

std::string snapshotDifference(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
    std::string text;
    // This pass finds what went or changed, the second what came; an empty result means the
    // snapshots are equal.
    for (const auto& [name, facts] : before) {
        auto found = after.find(name);
        if (found == after.end())
            text += "gone: " + name + "\n";
        else if (found->second != facts)
            text += "changed: " + name + " (" + facts + " -> " + found->second + ")\n";
    }
    for (const auto& [name, facts] : after)
        if (!before.count(name))
            text += "new: " + name + "\n";
    return text;
}

const std::vector<std::string> demoRunArguments = {"--headless", "--frames", "60", "--screenshot", "shot.png"};

fs::path buildTreeDemoPicture(const fs::path& folder) {
    const fs::path demo = DEMO_FILES_DIR;
    std::vector<std::string> command = {KORVALITH_BINARY};
    command.insert(command.end(), demoRunArguments.begin(), demoRunArguments.end());
    command.insert(command.end(), {"--rom", (demo / "PK11.rom").string(), (demo / "System.dsk").string(),
                                   (demo / "Work.dsk").string()});
    runCommand(joined(command), folder);
    return folder / "shot.png";
}

} // namespace korvalith
