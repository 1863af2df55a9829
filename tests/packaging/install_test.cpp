// The program as `make install` lays it out, staged with DESTDIR and run the
// way a user runs an installed program: from a folder of the user's own, as
// a user who cannot write the installed tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/packaging/installed_tree.h"
#include "tests/support/png_file.h"

namespace korvalith {

namespace {

// The start-up line of a drive whose writes are not kept, as every drive's
// is without --writable.
std::string readOnlyLine(int drive) {
    return std::string("Drive ") + (drive == 0 ? "0 (System)" : "1 (Work)") +
           " is read-only: its writes are not kept (--writable keeps them in the file)\n";
}

namespace fs = std::filesystem;

class InstalledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(stage.install.status, 0) << stage.install.out << stage.install.err;
        ASSERT_EQ(user.problem, "");
    }

    std::vector<std::string> program(const char* name, const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {(stage.prefix / "bin" / name).string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
    fs::path share() const { return stage.prefix / "share" / "korvalith"; }

    StagedInstall stage;
    TestUser user;
};

std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(InstalledProgram, RunsTheDemoFromAnotherFolderAsAUserWhoCannotWriteThePrefix) {
    // The test is only worth its name if the user really cannot write there.
    for (const fs::path& folder : {stage.prefix / "bin", share()}) {
        ProgramRun probe = user.run({"sh", "-c", "touch \"$0\"/probe", folder.string()});
        EXPECT_NE(probe.status, 0) << "the user could write " << folder;
        EXPECT_FALSE(fs::exists(folder / "probe"));
    }
    const auto before = treeSnapshot(stage.root.path);

    ProgramRun run = user.run(program("korvalith", demoRunArguments));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The demo firmware (no other folder holds a ROM) and both demo disks
    // come from the installed share folder.
    EXPECT_NE(run.out.find("Open Disk Image: " + (share() / "System.dsk").string() + "\n" + readOnlyLine(0) +
                           "Open Disk Image: " + (share() / "Work.dsk").string() + "\n" + readOnlyLine(1)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Open ROM: " + (share() / "PK11.rom").string() + " (16384 bytes)\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Korvalith demo firmware 1.0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Demo boot: starting the program in USER mode"), std::string::npos) << run.out;

    // What it writes lands in the folder it was started from, and nowhere else.
    EXPECT_EQ(folderListing(user.start), std::vector<std::string>{"shot.png"});
    EXPECT_EQ(folderListing(user.home), std::vector<std::string>{});
    EXPECT_EQ(snapshotDifference(before, treeSnapshot(stage.root.path)), "");

    ScratchFolder reference("korvalith_reference_");
    EXPECT_EQ(pictureDifference(readPng(user.start / "shot.png"), readPng(buildTreeDemoPicture(reference.path))), "");
}

TEST_F(InstalledProgram, TheUsersDataFolderComesBeforeTheInstalledOne) {
    const fs::path data = user.ownFolder(user.home / "data" / "korvalith");
    fs::copy_file(fs::path(DEMO_FILES_DIR) / "Work.dsk", data / "System.dsk");
    const std::map<std::string, std::string> environment = {{"XDG_DATA_HOME", (user.home / "data").string()}};

    ProgramRun run = user.run(program("korvalith", {"--headless", "--frames", "45"}), environment);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Open Disk Image: " + (data / "System.dsk").string() + "\n" + readOnlyLine(0) +
                           "Open Disk Image: " + (share() / "Work.dsk").string() + "\n" + readOnlyLine(1)),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Demo boot: drive 0 has no demo boot header"), std::string::npos) << run.out;

    ProgramRun help = user.run(program("korvalith", {"--help"}), environment);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("  " + (stage.prefix / "bin").string() + "\n  " + data.string() + "\n  " +
                            share().string() + "\nWhere a real PK11.rom goes:\n"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("  for an installed copy, in the user's data folder:\n    " + data.string() + "\n"),
              std::string::npos)
        << help.out;
}

// --writable never writes the package's own demo disk: the first write
// copies it into the user's data folder, and the next run finds the copy
// there first. A ROM of the user's own writes sector 1 of drive 0.
TEST_F(InstalledProgram, AWritableDemoDiskIsCopiedIntoTheUsersDataFolder) {
    std::ofstream(user.start / "write.s") << "FDDBR = 161040\nFDDBCR = 161056\nFDDDR = 161072\nFDDCR = 161076\n"
                                             "CONDR = 161060\n"
                                             "  . = 500\n"
                                             "  tst @#FDDBCR\n"
                                             "  mov #2000, r0\n" // the buffer: 1024 bytes of 0123
                                             "1$: mov #123, @#FDDBR\n"
                                             "  sob r0, 1$\n"
                                             "  mov #3, @#FDDCR\n" // one sector
                                             "  mov #cmd, r1\n"    // WRITE DATA: drive 0, track 0, head 0,
                                             "  mov #9., r2\n"     // sector 1, 512 bytes
                                             "2$: movb (r1)+, r0\n"
                                             "  bic #177400, r0\n"
                                             "  mov r0, @#FDDDR\n"
                                             "  sob r2, 2$\n"
                                             "  mov #7, r2\n"
                                             "3$: tst @#FDDDR\n"
                                             "  sob r2, 3$\n"
                                             "  mov #'W, @#CONDR\n"
                                             "4$: br 4$\n"
                                             "cmd: .byte 105, 0, 0, 0, 1, 2, 1, 33, 377\n";
    ProgramRun assembled =
        user.run(program("pdp11asm", {"-o", "write.rom", "--length", "16384", "--fill", "0377", "write.s"}));
    ASSERT_EQ(assembled.status, 0) << assembled.err;
    const auto before = treeSnapshot(stage.root.path);
    const fs::path data = user.home / ".local" / "share" / "korvalith";
    const fs::path copy = data / "System.dsk";
    ProgramRun run =
        user.run(program("korvalith", {"--headless", "--frames", "3", "--writable", "--rom", "write.rom"}));
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string shared = (share() / "System.dsk").string();
    EXPECT_NE(run.out.find("Drive 0 (System) is writable: " + shared +
                           " stays as it is; its first write copies it to " + copy.string() + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Drive 0 (System): " + shared + " copied to " + copy.string() +
                           ", which takes the writes from now on\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("W"), std::string::npos) << run.out;
    EXPECT_EQ(snapshotDifference(before, treeSnapshot(stage.root.path)), "") << "the installed tree was written";
    const std::string demo = readWholeFile(share() / "System.dsk");
    std::string expected = demo;
    expected.replace(0, 512, std::string(512, '\123')); // the buffer takes a byte a write
    EXPECT_TRUE(readWholeFile(copy) == expected) << "the copy holds the demo disk and the sector written";

    // From then on the copy is the disk: found first, written in place.
    ProgramRun again =
        user.run(program("korvalith", {"--headless", "--frames", "3", "--writable", "--rom", "write.rom"}));
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Open Disk Image: " + copy.string() + "\nDrive 0 (System) is writable: its writes go to " +
                             copy.string() + "\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(snapshotDifference(before, treeSnapshot(stage.root.path)), "");
}

TEST_F(InstalledProgram, TheAssemblerWritesItsImageBesideTheSource) {
    std::ofstream(user.start / "halt.mac") << "start: mov #1234, r0\n halt\n";
    ProgramRun run = user.run(program("pdp11asm", {"--listing", "halt.lst", "halt.mac"}));
    EXPECT_EQ(run.status, 0) << run.err;
    // mov #1234,r0 is 012700 001234; halt is 0.
    EXPECT_EQ(readWholeFile(user.start / "halt.bin"), std::string("\300\025\234\002\000\000", 6));
    EXPECT_TRUE(fs::exists(user.start / "halt.lst"));
    EXPECT_EQ(readWholeFile(user.start / "halt.sym"), "; pdp11asm symbols of halt.mac\n; octal address, label\n"
                                                      "000000 START\n");
}

// The validators a desktop and a distribution run over these files.
TEST_F(InstalledProgram, TheDesktopEntryMetainfoAndManualPagesPassTheirValidators) {
    struct Check {
        std::string name;
        const char* debianPackage; // where the validator comes from
        std::string command;
        bool silent; // says nothing at all when it finds nothing, not even a hint
    };
    const fs::path share = stage.prefix / "share";
    const std::string desktop = (share / "applications" / (std::string(APP_ID) + ".desktop")).string();
    const std::string metainfo = (share / "metainfo" / (std::string(APP_ID) + ".metainfo.xml")).string();
    std::vector<Check> checks = {
        {"desktop entry", "desktop-file-utils", "desktop-file-validate " + shellQuoted(desktop), true},
        {"metainfo", "appstream", "appstreamcli validate --no-net " + shellQuoted(metainfo), false},
        // Across the files: the metainfo's launchable is the installed entry.
        {"installed tree", "appstream", "appstreamcli validate-tree --no-net " + shellQuoted(stage.prefix.string()),
         false},
    };
    for (const char* page : {"korvalith.1", "pdp11asm.1"}) {
        const std::string path = shellQuoted((share / "man" / "man1" / page).string());
        checks.push_back({page, "mandoc", "mandoc -T lint -W warning " + path, true});
        // What man-db and groff say while they format the page.
        checks.push_back(
            {page, "man-db",
             "LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z " + path + " >/dev/null",
             true});
    }
    for (const Check& check : checks) {
        SCOPED_TRACE(check.name + ": " + check.command);
        ProgramRun run = runCommand(check.command, stage.root.path);
        ASSERT_NE(run.status, 127) << "the validator is missing: install Debian's " << check.debianPackage;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        if (check.silent) {
            EXPECT_EQ(run.out, "");
        }
    }
}

// What a launcher does with the entry: start the installed program, show
// the installed icon at each size it has and as the drawing.
TEST_F(InstalledProgram, TheDesktopEntryNamesTheInstalledProgramAndIcon) {
    const fs::path share = stage.prefix / "share";
    std::ifstream entry(share / "applications" / (std::string(APP_ID) + ".desktop"));
    std::string line, exec, icon;
    while (std::getline(entry, line)) {
        if (line.rfind("Exec=", 0) == 0)
            exec = line.substr(5, line.find(' ') - 5);
        if (line.rfind("Icon=", 0) == 0)
            icon = line.substr(5);
    }
    EXPECT_TRUE(fs::exists(stage.prefix / "bin" / exec)) << "Exec=" << exec;
    ASSERT_FALSE(icon.empty());
    const fs::path hicolor = share / "icons" / "hicolor";
    EXPECT_TRUE(fs::exists(hicolor / "scalable" / "apps" / (icon + ".svg")));
    size_t sizes = 0;
    for (const fs::directory_entry& size : fs::directory_iterator(fs::path(PACKAGING_DIR) / "icons")) {
        const std::string name = size.path().filename().string();
        SCOPED_TRACE(name);
        ++sizes;
        const PngPicture installed = readPng(hicolor / name / "apps" / (icon + ".png"));
        ASSERT_EQ(installed.problem, "");
        EXPECT_EQ(std::to_string(installed.width) + "x" + std::to_string(installed.height), name);
    }
    EXPECT_GE(sizes, 1u);
}

} // namespace

} // namespace korvalith
