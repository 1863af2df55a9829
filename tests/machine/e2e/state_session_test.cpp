// Save states and disk writes through the built program, headless, as a user
// runs it: split runs that equal the straight run, bad state files that end
// the run, the monitor's k and o, disk writes kept with --writable and not
// without, and image files that cannot take them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

constexpr size_t imageBytes = 819200;
const std::string banner = "Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n";
const std::string readOnlyLine[2] = {
    "Drive 0 (System) is read-only: its writes are not kept (--writable keeps them in the file)\n",
    "Drive 1 (Work) is read-only: its writes are not kept (--writable keeps them in the file)\n"};
const std::string lostWriteLine[2] = {
    "Drive 0 (System): a disk write was not kept: the image is read-only (--writable keeps writes)\n",
    "Drive 1 (Work): a disk write was not kept: the image is read-only (--writable keeps writes)\n"};
const std::string inMemoryLine[2] = {"Drive 0 (System) keeps its writes in memory until the program ends\n",
                                     "Drive 1 (Work) keeps its writes in memory until the program ends\n"};

std::vector<uint8_t> randomImage(unsigned seed) { return randomBytes(imageBytes, seed); }

// Drops the lines a run prints about itself (its start-up and the states it
// loads and saves), leaving the machine's.
std::string machineOutput(const std::string& out) {
    std::string kept;
    size_t at = out.find("\n\n");
    at = at == std::string::npos ? 0 : at + 2;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(at, end - at);
        // The host's lines of a state saved or loaded, and of the disks a
        // loaded state gives the drives.
        if (line.rfind("State saved to ", 0) != 0 && line.rfind("State loaded from ", 0) != 0 &&
            line.find(" holds the state's disk; ") == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

// FDDMSR as a state file has it: 0300 while a command's results wait.
int floppyStatusIn(const fs::path& stateFile) {
    // The file is read as a 64-byte header followed by a zlib stream, which unpacks to a row of
    // chunks: a four-character tag, a four-byte length, then that many bytes. The result is -1 for
    // a file shorter than the header, a stream that does not unpack, or no "FDC " chunk, and none
    // of these can be mistaken for a status byte.
    const std::vector<uint8_t> file = readFileBytes(stateFile);
    if (file.size() < 64)
        return -1;
    // The unpacked size, lowest byte first. Each byte is widened to uint32_t before its shift,
    // since a shift by 24 on a promoted int could reach the sign bit.
    const uint32_t size =
        uint32_t(file[48]) | uint32_t(file[49]) << 8 | uint32_t(file[50]) << 16 | uint32_t(file[51]) << 24;
    std::vector<uint8_t> payload(size);
    // uncompress reads this as the room in payload and overwrites it with the length it produced.
    uLongf unpacked = size;
    if (uncompress(payload.data(), &unpacked, file.data() + 64, uLong(file.size() - 64)) != Z_OK)
        return -1;
    // The condition keeps both the tag and the length readable; the step of 8 + length lands on
    // the next chunk's tag.
    for (size_t at = 0; at + 8 <= payload.size();) {
        const uint32_t length = uint32_t(payload[at + 4]) | uint32_t(payload[at + 5]) << 8 |
                                uint32_t(payload[at + 6]) << 16 | uint32_t(payload[at + 7]) << 24;
        if (std::memcmp(&payload[at], "FDC ", 4) == 0)
            return payload[at + 8 + 256 + 2]; // after the 256 command bytes, the count and the length
        at += 8 + length;
    }
    return -1;
}

// GoogleTest builds a new fixture for each test, so each one starts with both images freshly
// written and no state files from another test.
class StateSession : public ::testing::Test {
protected:
    void SetUp() override {
        writeFileBytes(directory / "system.dsk", randomImage(1));
        writeFileBytes(directory / "work.dsk", randomImage(2));
    }

    // Relative names in the arguments and in monitor commands are resolved in the scratch
    // directory, which is why tests can pass "system.dsk" and then look at directory /
    // "system.dsk". The input is what the monitor reads as its commands.
    ProgramRun run(const std::vector<std::string>& arguments, const std::string& input = "") {
        return scratch.run(arguments, input);
    }

    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next run opens it.
    void writeText(const std::string& name, const std::string& text) { std::ofstream(directory / name) << text; }

    // Has to stay above directory, which refers into it: members are initialised in the order of
    // their declaration.
    ProgramDirectory scratch{"korvalith_states_", KORVALITH_BINARY};
    const fs::path& directory = scratch.directory;
};

// The slow reader's frames end inside its transfers; the script's keys show
// in its report. Each split run saves after N frames and a second run goes
// on from there with the rest of the script, renumbered from 1.
TEST_F(StateSession, SplitRunsEqualTheStraightRun) {
    constexpr int total = 14;
    // The frames are set against the splits below. A split after frame 4 comes while A is down,
    // and one after 10 while both B and LeftShift are down, so held keys must survive in the
    // state; after 1 and 7 no key is down.
    const std::vector<std::pair<int, std::string>> events = {{2, "key down A"}, {5, "key up A"},
                                                             {8, "key down B"}, {9, "key down LeftShift"},
                                                             {11, "key up B"},  {12, "key up LeftShift"}};
    // Gives the events of frames first to last, counted from 1 again because a loaded run counts
    // its own frames. For a split after 4, script(5, 14) turns "5 key up A" into "1 key up A" and
    // "8 key down B" into "4 key down B".
    auto script = [&](int first, int last) {
        std::string text;
        for (const auto& [frame, event] : events)
            if (frame >= first && frame <= last)
                text += std::to_string(frame - first + 1) + " " + event + "\n";
        return text;
    };
    const std::vector<std::string> common = {"--headless", "--rom", SLOW_READ_ROM, "system.dsk", "work.dsk"};
    // Puts a run's own options in front of the shared words, so that the two image names stay
    // last.
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.end(), common.begin(), common.end());
        return words;
    };
    writeText("all.txt", script(1, total));
    const ProgramRun straight =
        run(with({"--frames", std::to_string(total), "--input", "all.txt", "--clock", "2030-01-01 00:00:00",
                  "--screenshot", "straight.png", "--save-state", "straight.state"}));
    ASSERT_EQ(straight.status, 0) << straight.err;
    // Makes sure the ROM's report was reached; without it the output comparisons below could pass
    // on texts that show nothing of the keys.
    ASSERT_NE(machineOutput(straight.out).find(" keys 000"), std::string::npos);

    for (int split : {1, 4, 7, 10}) {
        SCOPED_TRACE("split after frame " + std::to_string(split));
        writeText("first.txt", script(1, split));
        writeText("second.txt", script(split + 1, total));
        const ProgramRun first = run(with({"--frames", std::to_string(split), "--input", "first.txt", "--clock",
                                           "2030-01-01 00:00:00", "--save-state", "middle.state"}));
        ASSERT_EQ(first.status, 0) << first.err;
        // A check on the test itself: if the split fell between transfers, the run would no longer
        // prove that a half-finished sector read is carried over.
        EXPECT_EQ(floppyStatusIn(directory / "middle.state"), 0300) << "the frame ended inside a sector read";
        // This run gets no --clock, so its time can only match the straight run's if it comes from
        // the loaded state.
        const ProgramRun second =
            run(with({"--frames", std::to_string(total - split), "--input", "second.txt", "--load-state",
                      "middle.state", "--screenshot", "split.png", "--save-state", "split.state"}));
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_NE(second.out.find("State loaded from " + (directory / "middle.state").string() + "\n"),
                  std::string::npos);
        EXPECT_EQ(machineOutput(first.out) + machineOutput(second.out), machineOutput(straight.out));
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two files
        // of bytes.
        EXPECT_TRUE(readFileBytes(directory / "split.png") == readFileBytes(directory / "straight.png"))
            << "the pictures differ";
        // Comparing whole files works only while a state holds nothing peculiar to one run, such
        // as the time of saving or a path. Anything of that kind added to the format would break
        // this check.
        EXPECT_TRUE(readFileBytes(directory / "split.state") == readFileBytes(directory / "straight.state"))
            << "the machines (memory, registers, devices, clock) differ";
    }
}

TEST_F(StateSession, BadStateFilesEndTheRunWithStatusOne) {
    ASSERT_EQ(run({"--headless", "--frames", "2", "--rom", SLOW_READ_ROM, "--save-state", "good.state"}).status, 0);
    const std::vector<uint8_t> good = readFileBytes(directory / "good.state");
    std::vector<uint8_t> flipped = good, later = good;
    // One changed bit leaves the length as it was, so the file passes for complete and the
    // checksum has to catch it.
    flipped[good.size() / 2] ^= 1;
    // Byte 16 belongs to the format version. The rest of the file is left alone, and the expected
    // reason is the version, not damage.
    later[16] = 7;
    // Cut inside the 64-byte header, so the reason can only count against the header's size. The
    // next file has its whole header, and its reason names the full size the file should have.
    writeFileBytes(directory / "short1.state", {good.begin(), good.begin() + 40});
    writeFileBytes(directory / "short2.state", {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)});
    writeFileBytes(directory / "flipped.state", flipped);
    writeFileBytes(directory / "later.state", later);
    fs::create_directory(directory / "folder.state");
    // The good file's size depends on how well the machine's memory compresses, so the second
    // reason is built from the size measured here.
    const struct {
        const char* file;
        std::string reason;
    } rows[] = {
        {"short1.state", "it is truncated: 40 bytes of 64"},
        {"short2.state",
         "it is truncated: " + std::to_string(good.size() / 2) + " bytes of " + std::to_string(good.size())},
        {"flipped.state", "it is damaged: its checksum does not match"},
        {"later.state", "it is of format version 7; this Korvalith reads version 1"},
        {"system.dsk", "it is not a Korvalith state file"},
        {"missing.state", "No such file or directory"},
        {"folder.state", "Is a directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const ProgramRun r = run({"--headless", "--frames", "2", "--rom", SLOW_READ_ROM, "--load-state", row.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "korvalith: can't load the state " + (directory / row.file).string() + ": " + row.reason + "\n");
        // machineOutput keeps everything when there is no blank line, so an empty result means
        // that at most the start-up lines were printed.
        EXPECT_EQ(machineOutput(r.out), "") << "no frame ran";
    }
    // The folders no/such do not exist and the program is expected not to create them; a state
    // that cannot be saved makes the status 1 just as one that cannot be loaded does.
    const ProgramRun unwritable =
        run({"--headless", "--frames", "1", "--rom", SLOW_READ_ROM, "--save-state", "no/such/folder.state"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "korvalith: can't save the state " + (directory / "no/such/folder.state").string() +
                                  ": No such file or directory\n");
}

// At a prompt, k saves the machine where it stands and o brings it back,
// both without running an instruction: after the o the prompt shows the
// dump the first prompt showed, though three instructions ran in between.
// A state whose clock runs past the year 9999 could not be loaded back:
// it is refused when it is saved, not when it is loaded, by --save-state
// (status 1) and by the monitor's k; a second earlier is saved and loads.
TEST_F(StateSession, AStateThatCouldNotBeLoadedBackIsNotSaved) {
    const std::string late = "9999-12-31 23:59:55";
    const ProgramRun past =
        run({"--headless", "--frames", "1000", "--rom", SLOW_READ_ROM, "--clock", late, "--save-state", "y.state"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "korvalith: can't save the state " + (directory / "y.state").string() +
                            ": the clock is past the year 9999\n");
    EXPECT_FALSE(fs::exists(directory / "y.state"));

    const ProgramRun atPrompt = run({"--headless", "--frames", "1000", "--rom", MONITOR_ROM, "--clock", late}, [] {
        // Past the year's end: an f runs to the end of a frame, the next one a frame more.
        std::string replies = "k z.state\n";
        for (int frame = 0; frame < 700; ++frame)
            replies += "f\n";
        return replies + "k z.state\nq\n";
    }());
    EXPECT_NE(atPrompt.out.find("> k z.state\nState saved to z.state\n"), std::string::npos) << atPrompt.out;
    EXPECT_NE(atPrompt.out.find("Can't save the state z.state: the clock is past the year 9999\n"), std::string::npos)
        << atPrompt.out;

    const ProgramRun inTime =
        run({"--headless", "--frames", "200", "--rom", SLOW_READ_ROM, "--clock", late, "--save-state", "y.state"});
    ASSERT_EQ(inTime.status, 0) << inTime.err;
    const ProgramRun loaded = run({"--headless", "--frames", "1", "--rom", SLOW_READ_ROM, "--load-state", "y.state"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
}

// At a prompt, k saves the machine where it stands and o brings it back,
// both without running an instruction: after the o the prompt shows the
// dump the first prompt showed, though three instructions ran in between.
TEST_F(StateSession, TheMonitorsKAndOSaveAndLoadAtThePrompt) {
    const ProgramRun r = run({"--headless", "--rom", MONITOR_ROM}, "k at.state\nt 3\no at.state\nq\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = "State saved to at.state\n", loaded = "State loaded from at.state\n";
    const size_t firstDump = r.out.find("HALT MMU");
    ASSERT_NE(firstDump, std::string::npos) << r.out;
    // Two empty lines end a dump. They are included in the text, so the later comparison also
    // covers where the dump stops.
    const size_t dumpEnd = r.out.find("\n\n\n", firstDump);
    ASSERT_NE(dumpEnd, std::string::npos) << r.out;
    const std::string dump = r.out.substr(firstDump, dumpEnd + 3 - firstDump);
    EXPECT_NE(dump.find(" PC=0001"), std::string::npos) << dump;
    // Each command stands in the output after its "> " prompt, so finding the two lines together
    // shows that the message follows directly on its command.
    const size_t k = r.out.find("> k at.state\n" + saved), o = r.out.find("> o at.state\n" + loaded);
    ASSERT_NE(k, std::string::npos) << r.out;
    ASSERT_NE(o, std::string::npos) << r.out;
    // The first dump after the k is also the first one after the t 3, so no dump, and hence no
    // step, came from the k itself.
    EXPECT_EQ(r.out.find("HALT MMU", k), r.out.find("HALT MMU", r.out.find("> t 3\n"))) << "k runs nothing";
    // Skips the command and the "State loaded" line; what follows must be the first dump again,
    // character for character.
    EXPECT_EQ(r.out.substr(o + std::string("> o at.state\n").size() + loaded.size(), dump.size()), dump);
    EXPECT_TRUE(fs::exists(directory / "at.state"));

    // Both mistakes are made in one session: the o is answered after the k without a file, so a
    // usage error does not end the monitor.
    const ProgramRun missing = run({"--headless", "--rom", MONITOR_ROM}, "k\no nothing.state\nq\n");
    EXPECT_NE(missing.out.find("> k\nusage: k FILE\n"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("Can't load the state nothing.state: No such file or directory\n"), std::string::npos)
        << missing.out;
}

// --- Disk writes ----------------------------------------------------------------

// The write ROM's transfers: the image, the offset and the bytes it writes.
struct Written {
    int drive;
    size_t offset;
    // Counts only the bytes that land inside the image, not the full transfer the ROM asked for.
    size_t length;
    // The first byte of the pattern; afterWrites builds the rest from it.
    unsigned seed;
};
// In the order the ROM makes the transfers, which the expected outputs follow: drive 0, drive 1,
// drive 0. The first offset is (3 * 2 + 1) * 10 + 3 = 73 sectors, or byte 37376.
const Written romWrites[] = {
    {0, ((3 * 2 + 1) * 10 + 3) * 512, 2048, 011}, // track 3, head 1, sector 4: four sectors
    {1, imageBytes - 512, 512, 0123},             // the last sector: only it lies in the image
    {0, 0, 512, 051},                             // track 0, head 0, sector 1
};

// Gives the image as it should be after the run. It works on its own copy, so the caller still has
// the old contents to compare with. Byte i of a transfer is seed + 7 * i cut to eight bits: seed
// 011 gives 9, 16, 23 and so on.
std::vector<uint8_t> afterWrites(std::vector<uint8_t> image, int drive) {
    for (const Written& w : romWrites)
        if (w.drive == drive)
            for (size_t i = 0; i < w.length; ++i)
                image[w.offset + i] = static_cast<uint8_t>(w.seed + 7 * i);
    return image;
}

// Printed after each of the three transfers, kept or not: the ROM sees the same status even when
// the write is lost.
const std::string writeReport = "written 040 status 200\n";

TEST_F(StateSession, WritableDrivesKeepExactlyTheSectorsWritten) {
    const std::vector<uint8_t> images[2] = {randomImage(1), randomImage(2)};
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool kept[2];
    } rows[] = {
        {"both drives", {"--writable"}, {true, true}},
        {"drive 1 only", {"--writable=1"}, {false, true}},
        {"drive 0 only", {"--writable=0"}, {true, false}},
        {"neither: the images are read-only", {}, {false, false}},
    };
    const fs::path names[2] = {directory / "system.dsk", directory / "work.dsk"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeFileBytes(names[0], images[0]);
        writeFileBytes(names[1], images[1]);
        std::vector<std::string> words = {"--headless", "--frames", "3", "--rom", WRITE_ROM};
        words.insert(words.end(), row.options.begin(), row.options.end());
        words.insert(words.end(), {"system.dsk", "work.dsk"});
        const ProgramRun r = run(words);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string expected = banner + "Open ROM: " WRITE_ROM " (16384 bytes)\n";
        for (int d = 0; d < 2; ++d)
            expected += "Open Disk Image: " + names[d].string() + "\n" +
                        (row.kept[d] ? std::string(d == 0 ? "Drive 0 (System)" : "Drive 1 (Work)") +
                                           " is writable: its writes go to " + names[d].string() + "\n"
                                     : readOnlyLine[d]);
        expected += "\n";
        // Each drive that does not keep its writes says so once.
        expected += (row.kept[0] ? "" : lostWriteLine[0]) + writeReport + (row.kept[1] ? "" : lostWriteLine[1]) +
                    writeReport + writeReport + "DONE\n";
        EXPECT_EQ(r.out, expected);
        for (int d = 0; d < 2; ++d) {
            EXPECT_TRUE(readFileBytes(names[d]) == (row.kept[d] ? afterWrites(images[d], d) : images[d]))
                << "drive " << d << "'s file";
            EXPECT_FALSE(fs::exists(names[d].string() + ".journal"));
        }
    }
    const ProgramRun bad = run({"--headless", "--writable=2", "--rom", WRITE_ROM});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("korvalith: bad drive for --writable: '2' (the drives are 0 and 1)\n", 0), 0u);
}

// A small file system of its own, for a disk that is full or read-only.
class SmallFileSystem {
public:
    // Mounting needs privileges, so a failure is remembered and not thrown; the test asks
    // mounted() before it uses the folder.
    SmallFileSystem(const fs::path& where, const std::string& size) : where_(where) {
        fs::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    // Unmounts only what was mounted here. MNT_DETACH takes the mount out of the tree even if
    // something still uses it, so that the scratch directory can be cleared afterwards.
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // A remount changes the flags and keeps the files, so an image written beforehand is still
    // there.
    bool makeReadOnly() { return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// A write the user asked to keep and the system refused fails the run: the
// console says so once, the drive goes on in memory, and the run ends with
// status 1 and the image named on standard error. A full disk leaves no
// partial record in the journal: it is cut off, and the journal, whose
// whole records are in the synced image, goes.
TEST_F(StateSession, WritesThatCannotBeKeptAreToldAndFailTheRun) {
    const std::vector<uint8_t> image = randomImage(5);
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "a full disk" : "a read-only file system");
        const fs::path folder = directory / (full ? "full" : "readonly");
        // The image fills 200 pages; the journal's header takes the last
        // one, and the first transfer finds no room.
        SmallFileSystem disk(folder, full ? "804k" : "2m");
        if (!disk.mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        const fs::path name = folder / "d.dsk";
        writeFileBytes(name, image);
        if (!full) {
            ASSERT_TRUE(disk.makeReadOnly());
        }
        const ProgramRun r =
            run({"--headless", "--frames", "3", "--writable=0", "--rom", WRITE_ROM, name.string(), "work.dsk"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "korvalith: Drive 0 (System): writes were not kept in " + name.string() + ": " +
                             (full ? "its journal cannot take the sectors: No space left on device"
                                   : "it cannot be opened for writing: Read-only file system") +
                             "\n");
        EXPECT_FALSE(fs::exists(name.string() + ".journal"));
        const std::string cannot = "Disk Image " + name.string() + " can't be written: ";
        const std::string opened = "Open Disk Image: " + name.string() + "\n";
        const std::string start =
            banner + "Open ROM: " WRITE_ROM " (16384 bytes)\n" +
            (full ? opened + "Drive 0 (System) is writable: its writes go to " + name.string() + "\n"
                  : opened + cannot + "it cannot be opened for writing: Read-only file system\n" + inMemoryLine[0]) +
            "Open Disk Image: " + (directory / "work.dsk").string() + "\n" + readOnlyLine[1] + "\n";
        // The file takes a frame's writes when the frame returns: its
        // failure is told after the frame's own lines.
        const std::string machine =
            writeReport +
            (full ? cannot + "its journal cannot take the sectors: No space left on device\n" + inMemoryLine[0] : "") +
            lostWriteLine[1] + writeReport + writeReport + "DONE\n";
        EXPECT_EQ(r.out, start + machine);
        EXPECT_TRUE(readFileBytes(name) == image) << "the file keeps what it had";
    }
}

} // namespace

} // namespace korvalith
