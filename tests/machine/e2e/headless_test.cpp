// The built program, run headless on an assembled test ROM and on bad
// inputs: its whole standard output, its standard error and its exit status.
#include <gtest/gtest.h>

#include "tests/support/fifo.h"
#include "tests/support/full_disk.h"
#include "tests/support/png_file.h"
#include "tests/support/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

namespace fs = std::filesystem;

namespace {

const std::string banner = "Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n";

// The start-up line of a ROM of the right size.
std::string romLine(const fs::path& rom) { return "Open ROM: " + rom.string() + " (16384 bytes)\n"; }
// What becomes of each drive's writes, after its image's line.
const std::string readOnly0 =
    "Drive 0 (System) is read-only: its writes are not kept (--writable keeps them in the file)\n";
const std::string readOnly1 =
    "Drive 1 (Work) is read-only: its writes are not kept (--writable keeps them in the file)\n";

// Googletest builds a new fixture for each test, so the tests share no files through it. A test
// puts its inputs in the directory, runs the program, and compares the status, out and err of the
// returned ProgramRun with texts built from the same paths.
class Headless : public ::testing::Test {
protected:
    // Runs the program from the test's own directory.
    ProgramRun run(const std::vector<std::string>& arguments) { return scratch.run(arguments); }

    // The name is taken below the test's directory and may have a folder in it, as in "start/a
    // b.dsk"; that folder must exist already, since an ofstream creates none. The stream closes on
    // return, so the bytes are in the file before a later run opens it.
    fs::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = directory / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The directory member below is a reference into this object, so scratch stays declared first
    // and the two names always mean the same folder.
    ProgramDirectory scratch{"korvalith_e2e_", KORVALITH_BINARY};
    const fs::path& directory = scratch.directory;
};

// Environment variables a test changes, as they were before it, put back
// when it ends.
class EnvironmentKept {
public:
    // The value is copied into a string because a later setenv or unsetenv may change what
    // getenv's pointer refers to. A variable that is not set is kept as nullopt, which is not the
    // same as one set to an empty text. The names themselves are kept as pointers, so they must
    // outlive the object; string literals do.
    EnvironmentKept(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            kept.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT. A
    // variable that was not set before is removed again rather than left empty.
    ~EnvironmentKept() {
        for (const auto& [name, value] : kept)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }

private:
    // One entry per name, in the order given; nullopt stands for a variable that was not set.
    std::vector<std::pair<const char*, std::optional<std::string>>> kept;
};

std::vector<uint8_t> diskImage(size_t length, unsigned seed) { return randomBytes(length, seed); }

// The checksum the test ROM prints: the 16-bit sum of sector 1's bytes, as
// six octal digits; bytes beyond a short file read as 0377.
std::string sectorSum(const std::vector<uint8_t>& image) {
    // The sum can reach 512 * 255 = 130560, which is more than 16 bits, so it is cut to 0177777
    // before printing. An empty image gives 130560 - 65536 = 65024, printed as 177000. Reading
    // image[i] only below its size lets a file shorter than a sector be summed too.
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
        sum += i < image.size() ? image[i] : 0377;
    // Six octal digits hold any 16-bit value, and with the closing null they take seven of these
    // bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum & 0177777);
    return text;
}

// Only the checksum varies between tests; the other lines must come out the same whatever disks
// are loaded. The text holds no blank line at its head: callers add the "\n" that separates the
// start-up lines from what the machine prints.
std::string testRomReport(const std::string& sum) {
    return "HALT mode\n"
           "frame 000205\n"
           "USER\n"
           "map ok\n"
           "HI page 000012 170010 000013\n"
           "sum " +
           sum +
           "\n"
           "status 000200\n"
           "DONE\n";
}

TEST_F(Headless, TestRomRunsThroughTheMachine) {
    std::vector<uint8_t> system = diskImage(819200, 1);
    std::vector<uint8_t> work = diskImage(819200, 2);
    fs::path systemPath = writeFile("system.dsk", system);
    fs::path workPath = writeFile("work.dsk", work);
    ProgramRun r = run({"--headless", "--frames", "4", "--rom", TEST_ROM, systemPath.string(), workPath.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner + romLine(TEST_ROM) + "Open Disk Image: " + systemPath.string() + "\n" + readOnly0 +
                         "Open Disk Image: " + workPath.string() + "\n" + readOnly1 + "\n" +
                         testRomReport(sectorSum(system)));
}

// Started from a folder other than the program's, every name the user gives
// is found where they stand: on the command line and in a script. The
// program's folder holds disks of the default names, so that a name looked
// up beside the program would show in the sum.
TEST_F(Headless, RelativeNamesAreTakenFromTheStartDirectory) {
    const fs::path start = directory / "start";
    fs::create_directory(start);
    writeFile("System.dsk", diskImage(819200, 11));
    writeFile("Work.dsk", diskImage(819200, 12));
    const std::vector<uint8_t> named = diskImage(819200, 3);
    const std::vector<uint8_t> startSystem = diskImage(819200, 4);
    writeFile("start/a b.dsk", named);
    writeFile("start/System.dsk", startSystem);
    fs::copy_file(TEST_ROM, start / "rom.bin");
    std::ofstream(start / "drops.txt") << "1 drop System.dsk\n";

    const std::string programWork = "Open Disk Image: " + (directory / "Work.dsk").string() + "\n" + readOnly1 + "\n";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
    };
    const Row rows[] = {
        {"on the command line",
         {"--rom", "rom.bin", "--screenshot", "shot.png", "a b.dsk"},
         banner + romLine(start / "rom.bin") + "Open Disk Image: " + (start / "a b.dsk").string() + "\n" + readOnly0 +
             programWork + testRomReport(sectorSum(named))},
        {"in a script",
         {"--rom", "rom.bin", "--screenshot", "shot.png", "--input", "drops.txt"},
         banner + romLine(start / "rom.bin") + "Open Disk Image: " + (directory / "System.dsk").string() + "\n" +
             readOnly0 + programWork + "Open Disk Image: System.dsk\n" + readOnly0 +
             testRomReport(sectorSum(startSystem))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = {"--headless", "--frames", "2"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        ProgramRun r = scratch.runFrom(start, arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(pngSize(readWholeFile(start / "shot.png")), std::make_pair(832u, 600u));
        EXPECT_FALSE(fs::exists(directory / "shot.png"));
        fs::remove(start / "shot.png");
    }
}

// A disk image named on the command line that cannot be read ends the run
// before it starts, whichever drive it was named for; one of another size
// than an image's is loaded, and its size told.
TEST_F(Headless, BadDiskImages) {
    enum class Kind { missing, directory, fifo, device, file };
    struct Row {
        const char* name;
        Kind kind;
        size_t length;
        bool asWork;        // named second
        const char* reason; // null: the image loads
    };
    const Row rows[] = {
        {"missing", Kind::missing, 0, false, "No such file or directory"},
        {"missing work", Kind::missing, 0, true, "No such file or directory"},
        {"directory", Kind::directory, 0, false, "Is a directory"},
        {"fifo", Kind::fifo, 0, false, "a FIFO, not a regular file"},
        {"fifo work", Kind::fifo, 0, true, "a FIFO, not a regular file"},
        {"device", Kind::device, 0, false, "a character device, not a regular file"},
        {"short", Kind::file, 400000, false, nullptr},
        {"tiny", Kind::file, 100, false, nullptr},
        {"long", Kind::file, 900000, false, nullptr},
        {"long work", Kind::file, 900000, true, nullptr},
    };
    const std::vector<uint8_t> goodImage = diskImage(819200, 9);
    const fs::path good = writeFile("good.dsk", goodImage);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path path = directory / (std::string(row.name) + ".dsk");
        std::optional<TestFifo> fifo;
        std::vector<uint8_t> image;
        if (row.kind == Kind::directory)
            fs::create_directory(path);
        if (row.kind == Kind::fifo)
            fifo.emplace(path);
        if (row.kind == Kind::device)
            path = "/dev/zero";
        if (row.kind == Kind::file)
            writeFile(path.filename().string(), image = diskImage(row.length, 7));
        std::vector<std::string> names = {path.string(), good.string()};
        if (row.asWork)
            std::swap(names[0], names[1]);
        ProgramRun r = scratch.run({"--headless", "--frames", "3", "--rom", TEST_ROM, names[0], names[1]}, "", 20);
        if (row.reason) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "korvalith: can't open the disk image " + path.string() + ": " + row.reason + "\n");
            continue;
        }
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string opened = "Open Disk Image: " + path.string() + "\n" + "Disk Image " + path.string() + " is " +
                                   std::to_string(row.length) + " bytes, not 819200\n" +
                                   (row.asWork ? readOnly1 : readOnly0);
        const std::string other = "Open Disk Image: " + good.string() + "\n" + (row.asWork ? readOnly0 : readOnly1);
        EXPECT_EQ(r.out, banner + romLine(TEST_ROM) + (row.asWork ? other + opened : opened + other) + "\n" +
                             testRomReport(sectorSum(row.asWork ? goodImage : image)));
    }
}

// A ROM that is not there keeps the system's fatal text; one that is there
// but cannot be read says why.
TEST_F(Headless, RomsThatCannotBeReadAreFatal) {
    fs::create_directory(directory / "folder.rom");
    TestFifo fifo(directory / "fifo.rom");
    struct Row {
        const char* name;
        std::string fatal;
    };
    // Relative names are told as full paths, since the program looks them up from the directory it
    // was started in; the absolute /dev/zero stays as it is.
    const Row rows[] = {
        {"absent.rom", "File " + (directory / "absent.rom").string() + " not found!"},
        {"folder.rom", "File " + (directory / "folder.rom").string() + " can't be read: Is a directory!"},
        {"fifo.rom", "File " + fifo.name() + " can't be read: a FIFO, not a regular file!"},
        {"/dev/zero", "File /dev/zero can't be read: a character device, not a regular file!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRun r = scratch.run({"--headless", "--frames", "1", "--rom", row.name}, "", 20);
        EXPECT_EQ(r.status, 1);
        // The banner is already out when the ROM is read, unlike with a bad disk image or script,
        // which ends the run in silence on standard output.
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "System Error!\n" + row.fatal + "\n");
    }
}

// Scripts that are no scripts, or whose frames go backwards, end the run
// before it starts, with the reason.
TEST_F(Headless, BadScriptsAreRefused) {
    TestFifo fifo(directory / "fifo.txt");
    const fs::path large = directory / "large.txt";
    // The script begins with a good line and is then extended to one byte over the limit of
    // 1048576, so the refusal can only be for its size.
    std::ofstream(large) << "1 key down A\n";
    fs::resize_file(large, 1024 * 1024 + 1);
    // Going from frame 5 to 6 is allowed; the third line goes back to 2. The expected message
    // counts lines from 1 and names both the bad line and the one before it.
    std::ofstream(directory / "backwards.txt") << "5 key down A\n6 key up A\n2 key down B\n";
    struct Row {
        const char* name;
        std::string error;
    };
    const Row rows[] = {
        {"fifo.txt", fifo.name() + ": cannot read the input script: a FIFO, not a regular file"},
        {"/dev/zero", "/dev/zero: cannot read the input script: a character device, not a regular file"},
        {"large.txt", large.string() + ": the input script is 1048577 bytes, more than the 1048576 a script may hold"},
        {"backwards.txt", (directory / "backwards.txt").string() +
                              ":3: frame 2 comes after frame 6 of line 2: frame numbers must not go backwards"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramRun r = scratch.run({"--headless", "--frames", "1", "--rom", TEST_ROM, "--input", row.name}, "", 20);
        // A bad script ends with status 2, as a wrong command line does, while an unreadable ROM
        // or disk image ends with 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, row.error + "\n");
    }
}

// A FIFO dropped on the running machine is refused and the machine runs on;
// the drive keeps its image.
TEST_F(Headless, ADroppedFifoDoesNotStopTheMachine) {
    TestFifo fifo(directory / "fifo.dsk");
    const std::vector<uint8_t> system = diskImage(819200, 5);
    const fs::path systemPath = writeFile("s.dsk", system);
    const fs::path workPath = writeFile("w.dsk", diskImage(819200, 6));
    std::ofstream(directory / "drop.txt") << "1 drop fifo.dsk\n";
    ProgramRun r = scratch.run({"--headless", "--frames", "3", "--rom", TEST_ROM, "--input", "drop.txt",
                                systemPath.string(), workPath.string()},
                               "", 20);
    // The machine goes on; the drop failed, and so does the run.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "korvalith: 1 of the input script's drops failed (the console says why)\n");
    EXPECT_EQ(r.out, banner + romLine(TEST_ROM) + "Open Disk Image: " + systemPath.string() + "\n" + readOnly0 +
                         "Open Disk Image: " + workPath.string() + "\n" + readOnly1 +
                         "\nCan't open Disk Image: fifo.dsk\nDisk Image fifo.dsk: a FIFO, not a regular file\n" +
                         readOnly0 + testRomReport(sectorSum(system)));
}

TEST_F(Headless, AMissingRomNamesTheFoldersItWasLookedForIn) {
    struct Row {
        const char* name;
        bool userFolder; // XDG_DATA_HOME set, or neither it nor HOME
    };
    const Row rows[] = {{"a user folder", true}, {"no user folder", false}};
    const EnvironmentKept kept{"XDG_DATA_HOME", "HOME"};
    const fs::path data = directory / "data";
    const fs::path share = directory.parent_path() / "share" / "korvalith";
    ASSERT_FALSE(fs::exists(share / "PK11.rom")) << share << " holds a ROM; this test needs it not to";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string places = "  " + directory.string() + "\n";
        if (row.userFolder) {
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            places += "  " + (data / "korvalith").string() + "\n";
        } else {
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
        }
        places += "  " + share.string() + "\n";
        const std::string goesIn =
            "Where a real PK11.rom goes:\n"
            "  in a build tree, beside the program in place of the demo ROM (the build keeps it):\n    " +
            (directory / "PK11.rom").string() + "\n  for an installed copy, in the user's data folder:\n    " +
            (row.userFolder ? (data / "korvalith").string() : "(none: set HOME or XDG_DATA_HOME)") +
            "\n--rom FILE names another.\n";
        ProgramRun r = run({"--headless"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "System Error!\nFile PK11.rom not found!\nLooked for it in these folders, in this order:\n" +
                             places + goesIn);

        ProgramRun help = run({"--help"});
        EXPECT_NE(help.out.find("these folders that has them, searched in this order:\n" + places + goesIn),
                  std::string::npos)
            << help.out;
    }
}

TEST_F(Headless, ShortRomIsFilledWithFF) {
    // At 0500: mov @#20000,r1; mov r1,@#161060; br . -- the word at 020000
    // lies beyond the file's end.
    std::vector<uint8_t> rom(0512, 0);
    const uint16_t program[] = {013701, 020000, 010137, 0161060, 000777};
    for (size_t i = 0; i < 5; ++i) {
        rom[0500 + 2 * i] = static_cast<uint8_t>(program[i]);
        rom[0501 + 2 * i] = static_cast<uint8_t>(program[i] >> 8);
    }
    fs::path romPath = writeFile("short.rom", rom);
    fs::path disk = writeFile("d.dsk", diskImage(819200, 5));
    ProgramRun r = run({"--headless", "--frames", "1", "--rom", romPath.string(), disk.string(), disk.string()});
    EXPECT_EQ(r.status, 0);
    // The start-up says what the machine does with a ROM of another size.
    EXPECT_EQ(r.out, banner + "Open ROM: " + romPath.string() + " (330 bytes)\nROM " + romPath.string() +
                         " is 330 bytes, not 16384: the rest of the ROM reads as 0377\n" +
                         "Open Disk Image: " + disk.string() + "\n" + readOnly0 + "Open Disk Image: " + disk.string() +
                         "\n" + readOnly1 + "\n\377");
}

// A ROM longer than 16,384 bytes is cut, and the start-up says so; the
// machine runs its first 16,384 bytes.
TEST_F(Headless, LongRomIsCutAndSaidSo) {
    const std::string built = readWholeFile(TEST_ROM);
    ASSERT_EQ(built.size(), 16384u);
    std::vector<uint8_t> rom(built.begin(), built.end());
    rom.resize(20000, 0);
    fs::path romPath = writeFile("long.rom", rom);
    fs::path disk = writeFile("d.dsk", diskImage(819200, 5));
    ProgramRun r = run({"--headless", "--frames", "4", "--rom", romPath.string(), disk.string(), disk.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("Open Disk Image")),
              banner + "Open ROM: " + romPath.string() + " (20000 bytes)\nROM " + romPath.string() +
                  " is 20000 bytes, not 16384: the bytes past 16384 are left out\n");
    EXPECT_NE(r.out.find(testRomReport(sectorSum(diskImage(819200, 5)))), std::string::npos) << r.out;
}

TEST_F(Headless, CommandLineErrors) {
    struct Row {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Row rows[] = {
        {{"--bogus"}, "korvalith: unknown option '--bogus'\n"},
        {{"--headless", "-x"}, "korvalith: unknown option '-x'\n"},
        {{"--frames", "abc"}, "korvalith: bad number for --frames: 'abc'\n"},
        {{"--frames", "0"}, "korvalith: bad number for --frames: '0'\n"},
        {{"--frames", "-3"}, "korvalith: bad number for --frames: '-3'\n"},
        {{"--frames", "12x"}, "korvalith: bad number for --frames: '12x'\n"},
        {{"--frames", "99999999999999999999999"}, "korvalith: bad number for --frames: '99999999999999999999999'\n"},
        {{"--frames"}, "korvalith: option --frames needs a value\n"},
        {{"--rom"}, "korvalith: option --rom needs a value\n"},
        {{"--screenshot"}, "korvalith: option --screenshot needs a value\n"},
        {{"--input"}, "korvalith: option --input needs a value\n"},
        {{"--load-state"}, "korvalith: option --load-state needs a value\n"},
        {{"--save-state"}, "korvalith: option --save-state needs a value\n"},
        {{"--clock"}, "korvalith: option --clock needs a value\n"},
        {{"--clock", "2024-02-30 10:00:00"},
         "korvalith: bad time for --clock: '2024-02-30 10:00:00' is no time from 1970-01-01 00:00:00 to "
         "9999-12-31 23:59:59\n"},
        {{"--clock", "now"}, "korvalith: bad time for --clock: 'now' (write it 'YYYY-MM-DD HH:MM:SS')\n"},
        {{"--writable=01"}, "korvalith: bad drive for --writable: '01' (the drives are 0 and 1)\n"},
        {{"--writable="}, "korvalith: bad drive for --writable: '' (the drives are 0 and 1)\n"},
        {{"a.dsk", "b.dsk", "c.dsk"}, "korvalith: too many disk images ('c.dsk'): the machine has two drives\n"},
        {{"--headless", "a.dsk", "--", "b.dsk", "-c.dsk"},
         "korvalith: too many disk images ('-c.dsk'): the machine has two drives\n"},
        {{"--frames=0"}, "korvalith: bad number for --frames: '0'\n"},
        {{"--frames="}, "korvalith: bad number for --frames: ''\n"},
        {{"--rom="}, "korvalith: option --rom needs a file name\n"},
        {{"--screenshot", ""}, "korvalith: option --screenshot needs a file name\n"},
        {{"--clock=now"}, "korvalith: bad time for --clock: 'now' (write it 'YYYY-MM-DD HH:MM:SS')\n"},
        {{"--headless=yes"}, "korvalith: option --headless takes no value\n"},
        {{"--help=me"}, "korvalith: option --help takes no value\n"},
        {{"--no-native-code=1"}, "korvalith: option --no-native-code takes no value\n"},
        {{"--bogus=1"}, "korvalith: unknown option '--bogus=1'\n"},
        {{"-h=1"}, "korvalith: unknown option '-h=1'\n"},
    };
    // -h and --help give the same usage.
    ProgramRun help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    ASSERT_EQ(help.out.rfind("usage: korvalith [-h] [--headless] [--frames N] [--rom FILE] [--screenshot FILE]\n", 0),
              0u);
    ProgramRun shortHelp = run({"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    // A wrong command line gets one line, and where the usage is.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        ProgramRun r = run(row.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(row.message) + "Try 'korvalith --help' for more information.\n");
    }
}

// Native code changes nothing but the speed: the demo firmware, long enough
// for its hot blocks to be compiled, ends in the same state and picture
// with --no-native-code as without it (on one clock: the host's would tick
// between the runs).
TEST_F(Headless, NativeCodeOffRunsTheSame) {
    const std::vector<std::string> demo = {"--headless",
                                           "--frames",
                                           "300",
                                           "--clock",
                                           "2024-03-01 12:00:00",
                                           "--rom",
                                           DEMO_FIRMWARE_DIR "/PK11.rom",
                                           DEMO_FIRMWARE_DIR "/System.dsk",
                                           DEMO_FIRMWARE_DIR "/Work.dsk"};
    std::vector<std::string> withNative = demo;
    withNative.insert(withNative.end(), {"--save-state", "native.state", "--screenshot", "native.png"});
    std::vector<std::string> without = demo;
    without.insert(without.end(),
                   {"--no-native-code", "--save-state", "threaded.state", "--screenshot", "threaded.png"});
    ProgramRun native = run(withNative);
    ProgramRun threaded = run(without);
    ASSERT_EQ(native.status, 0) << native.err;
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    EXPECT_EQ(native.out.substr(0, native.out.find("State saved to ")),
              threaded.out.substr(0, threaded.out.find("State saved to ")));
    EXPECT_FALSE(readWholeFile(directory / "native.state").empty());
    EXPECT_EQ(readWholeFile(directory / "native.state"), readWholeFile(directory / "threaded.state"));
    EXPECT_EQ(readWholeFile(directory / "native.png"), readWholeFile(directory / "threaded.png"));
}

// Every option that takes a value takes it as --name=value too: the run of
// each form is the same run (its number in any form the prompt reads).
TEST_F(Headless, OptionsTakeTheirValuesAfterAnEqualsSign) {
    const fs::path script = directory / "keys.txt";
    std::ofstream(script) << "2 key down A\n3 key up A\n";
    const std::string clock = "2024-03-01 12:00:00";
    const std::vector<std::string> spaced = {"--frames",      "3",           "--rom", TEST_ROM,       "--input",
                                             script.string(), "--clock",     clock,   "--screenshot", "spaced.png",
                                             "--save-state",  "spaced.state"};
    const std::vector<std::string> joined = {
        "--frames=0o3",     std::string("--rom=") + TEST_ROM, "--input=" + script.string(),
        "--clock=" + clock, "--screenshot=joined.png",        "--save-state=joined.state"};
    ProgramRun a = run(spaced);
    ProgramRun b = run(joined);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out.substr(0, a.out.find("State saved to ")), b.out.substr(0, b.out.find("State saved to ")));
    EXPECT_NE(b.out.find("State saved to " + (directory / "joined.state").string()), std::string::npos);
    EXPECT_FALSE(readWholeFile(directory / "joined.png").empty());
    EXPECT_EQ(readWholeFile(directory / "spaced.png"), readWholeFile(directory / "joined.png"));
    EXPECT_EQ(readWholeFile(directory / "spaced.state"), readWholeFile(directory / "joined.state"));
    ProgramRun loaded =
        run({"--headless", "--frames=1", std::string("--rom=") + TEST_ROM, "--load-state=joined.state"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    // The disks the state gives the drives are named once, as the state's:
    // no line of the images the state replaces.
    EXPECT_EQ(loaded.out, banner + romLine(TEST_ROM) + "\nState loaded from " + (directory / "joined.state").string() +
                              "\nDrive 0 (System) holds the state's disk; its writes are not kept\n"
                              "Drive 1 (Work) holds the state's disk; its writes are not kept\n");
}

TEST_F(Headless, ScreenshotOfTheLastFrame) {
    ProgramRun r = run({"--headless", "--frames", "2", "--rom", PICTURE_ROM, "--screenshot", "shot.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(pngSize(readWholeFile(directory / "shot.png")), std::make_pair(832u, 600u));
    const PngPicture shot = readPng(directory / "shot.png");
    ASSERT_EQ(shot.problem, "");
    ASSERT_EQ(shot.width * shot.height, 832u * 600u);
    // Even rows carry the picture (a black lead-in unit, then colour code
    // 0177777, host 0xE0FCF8), odd rows are the black scanlines between them.
    size_t wrong = 0;
    // Wrong pixels are counted, so a bad picture gives one failure and not one for each of its
    // 499200 pixels. For example, (16, 0) must be 0xE0FCF8, while (15, 0) in the lead-in and (16,
    // 1) on a scanline must be black.
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x)
            wrong += shot.rgb(x, y) != (y % 2 == 0 && x >= 16 ? 0xE0FCF8u : 0u);
    EXPECT_EQ(wrong, 0u);

    // The folders in this path do not exist. Only the start of the message is compared, up to the
    // colon before the reason; it gives the full path although a relative one was passed.
    ProgramRun failed = run({"--headless", "--frames", "1", "--rom", TEST_ROM, "--screenshot", "no/such/dir/shot.png"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.rfind(
                  "korvalith: can't save the screenshot " + (directory / "no/such/dir/shot.png").string() + ": ", 0),
              0u)
        << failed.err;
}

// A screenshot that cannot be written leaves the file of that name as it
// was, says which file and why on standard error, and ends the run with
// status 1 after the rest of its output. A link at the name is replaced by
// the picture, and what it pointed at is left alone.
TEST_F(Headless, AScreenshotThatCannotBeWrittenKeepsTheOldFile) {
    const std::vector<std::string> arguments = {"--headless", "--frames", "2", "--rom", PICTURE_ROM, "--screenshot"};
    auto runTo = [&](const fs::path& shot) {
        std::vector<std::string> withShot = arguments;
        withShot.push_back(shot.string());
        return run(withShot);
    };
    const ProgramRun good = runTo(directory / "good.png");
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string picture = readWholeFile(directory / "good.png");
    ASSERT_EQ(pngSize(picture), std::make_pair(832u, 600u));

    forEachWriteFailure(
        directory, "shot.png", "the old picture", [&](const WriteFailureCase& row, FailingFolder& failing) {
            const fs::path shot = failing.path / "shot.png";
            // Half the picture: the program's console and the test's files are
            // far smaller.
            const ProgramRun r = failing.whileFailing(picture.size() / 2, [&] { return runTo(shot); });
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, good.out);
            EXPECT_EQ(r.err, "korvalith: can't save the screenshot " + shot.string() + ": " + row.reason + "\n");
            EXPECT_EQ(readWholeFile(shot), "the old picture");
            EXPECT_EQ(failing.names(), std::vector<std::string>{"shot.png"}) << "a temporary file was left behind";
        });

    std::ofstream(directory / "target.txt") << "not a picture";
    fs::create_symlink("target.txt", directory / "link.png");
    const ProgramRun linked = runTo(directory / "link.png");
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "korvalith: can't save the screenshot " + (directory / "link.png").string() +
                              ": the name is a symbolic link, not a regular file\n");
    EXPECT_TRUE(fs::is_symlink(directory / "link.png"));
    EXPECT_EQ(readWholeFile(directory / "target.txt"), "not a picture");
}

TEST_F(Headless, Version) {
    ProgramRun r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "korvalith " KORVALITH_VERSION_TEXT "\n");
}

} // namespace

} // namespace korvalith
