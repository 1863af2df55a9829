// The Debian package `make deb` makes: installed on this system with dpkg,
// run by a user, removed again, with nothing left behind. It changes the
// system, so it runs only as root (CI is a machine of its own) and never
// where a korvalith package is installed already.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "tests/packaging/installed_tree.h"
#include "tests/support/png_file.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

constexpr char packageName[] = "korvalith";

bool packageInstalled(const fs::path& folder) {
    ProgramRun query = runCommand(std::string("dpkg-query -W -f='${Status}' ") + packageName, folder);
    return query.out.find("install ok installed") != std::string::npos;
}

// The names of every file and folder a package could leave behind. Caches
// that other packages' triggers rebuild when any package adds or removes a
// desktop entry or an icon are theirs, not ours.
std::set<std::string> systemFiles() {
    const std::set<std::string> caches = {"mimeinfo.cache", "icon-theme.cache"};
    std::set<std::string> names;
    for (const char* root : {"/usr", "/etc", "/opt", "/var/lib/dpkg/info"}) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
             it != fs::recursive_directory_iterator(); it.increment(error))
            if (!caches.count(it->path().filename().string()))
                names.insert(it->path().string());
    }
    return names;
}

std::string setDifference(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::string text;
    for (const std::string& name : after)
        if (!before.count(name))
            text += "left behind: " + name + "\n";
    for (const std::string& name : before)
        if (!after.count(name))
            text += "removed: " + name + "\n";
    return text;
}

// Takes the package off again however the test ends.
struct InstalledByTheTest {
    fs::path folder;
    bool installed = false;
    ~InstalledByTheTest() {
        if (installed)
            runCommand(std::string("dpkg --purge ") + packageName, folder);
    }
};

TEST(DebianPackage, InstallsRunsTheDemoAndRemovesCleanly) {
    if (geteuid() != 0)
        GTEST_SKIP() << "installing a package takes root; the suite runs as root in CI";
    ScratchFolder scratch("korvalith_package_");
    if (packageInstalled(scratch.path))
        GTEST_SKIP() << "a korvalith package is installed here already; the test leaves it alone";

    // The package as `make deb` makes it, into a folder of the test's own.
    ProgramRun pack = runCommand(shellQuoted(CPACK_COMMAND_PATH) + " -G DEB -B " + shellQuoted(scratch.path.string()) +
                                     " -D CPACK_OUTPUT_FILE_PREFIX=" + shellQuoted(scratch.path.string()) +
                                     " --config " + shellQuoted(std::string(BUILD_DIR) + "/CPackConfig.cmake"),
                                 scratch.path, 300);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::vector<fs::path> packages;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path))
        if (entry.path().extension() == ".deb")
            packages.push_back(entry.path());
    ASSERT_EQ(packages.size(), 1u) << pack.out;
    const std::string deb = shellQuoted(packages[0].string());

    ProgramRun fields = runCommand("dpkg-deb -f " + deb + " Package Version Section Depends", scratch.path);
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: korvalith\nVersion: " + std::string(KORVALITH_PACKAGE_VERSION) + "\n"),
              std::string::npos)
        << fields.out;
    // The libraries the programs load, as dpkg-shlibdeps found them.
    for (const char* library : {"libc6", "libstdc++6", "libsdl2", "libpng16", "libx11-6"})
        EXPECT_NE(fields.out.find(library), std::string::npos) << library << " is not declared:\n" << fields.out;

    const std::set<std::string> before = systemFiles();
    InstalledByTheTest guard{scratch.path};
    ProgramRun install = runCommand("dpkg -i " + deb, scratch.path, 300);
    guard.installed = install.status == 0;
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    // The package's own files, as dpkg keeps them: present now, gone after.
    ProgramRun listed = runCommand(std::string("dpkg -L ") + packageName, scratch.path);
    std::vector<fs::path> packageFiles;
    for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1)
        if (fs::path file = listed.out.substr(at, end - at); fs::is_regular_file(file))
            packageFiles.push_back(file);
    EXPECT_NE(std::find(packageFiles.begin(), packageFiles.end(), "/usr/bin/korvalith"), packageFiles.end())
        << listed.out;
    EXPECT_NE(std::find(packageFiles.begin(), packageFiles.end(), "/usr/share/korvalith/PK11.rom"), packageFiles.end())
        << listed.out;

    TestUser user;
    ASSERT_EQ(user.problem, "");
    std::vector<std::string> command = {"korvalith"}; // found on the user's PATH
    command.insert(command.end(), demoRunArguments.begin(), demoRunArguments.end());
    ProgramRun run = user.run(command);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Open Disk Image: /usr/share/korvalith/System.dsk\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Korvalith demo firmware 1.0\n"), std::string::npos) << run.out;
    ScratchFolder reference("korvalith_reference_");
    EXPECT_EQ(pictureDifference(readPng(user.start / "shot.png"), readPng(buildTreeDemoPicture(reference.path))), "");

    ProgramRun manual = runCommand("man -w korvalith pdp11asm", scratch.path);
    EXPECT_EQ(manual.out, "/usr/share/man/man1/korvalith.1\n/usr/share/man/man1/pdp11asm.1\n") << manual.err;

    ProgramRun purge = runCommand(std::string("dpkg --purge ") + packageName, scratch.path, 300);
    guard.installed = purge.status != 0;
    ASSERT_EQ(purge.status, 0) << purge.out << purge.err;
    EXPECT_FALSE(packageInstalled(scratch.path));
    for (const fs::path& file : packageFiles)
        EXPECT_FALSE(fs::exists(file)) << file << " is still there";
    EXPECT_EQ(setDifference(before, systemFiles()), "");
}

} // namespace

} // namespace korvalith
