// Who may write a disk image and its journal, through the built program:
// one run at a time writes an image (a second, in another process or on
// the other drive, is refused and reads it as it is, saying so); the
// journal is the program's own (a link, a foreign file, a file larger than
// a journal can be, a file of two names or a FIFO at its name is refused
// untouched, with what to do); the journal takes the image's permissions;
// and a FIFO dropped on a writable drive is never opened for writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fifo.h"
#include "tests/support/live_program.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

constexpr size_t imageBytes = 819200;
const std::string readOnly0 =
    "Drive 0 (System) is read-only: its writes are not kept (--writable keeps them in the file)\n";

class DiskWriters : public ::testing::Test {
protected:
    DiskWriters() {
        writeFileBytes(image, randomBytes(imageBytes, 1));
        writeFileBytes(directory / "work.dsk", randomBytes(imageBytes, 2));
    }

    // The write ROM's three transfers, for three frames.
    ProgramRun run(std::vector<std::string> options) const {
        std::vector<std::string> words = {"--headless", "--frames", "3", "--rom", WRITE_ROM};
        words.insert(words.end(), options.begin(), options.end());
        return scratch.run(words);
    }

    std::string cannotWrite(const std::string& reason) const {
        return "Disk Image " + image.string() + " can't be written: " + reason + "\n";
    }

    ProgramDirectory scratch{"korvalith_writers_", KORVALITH_BINARY};
    const fs::path& directory = scratch.directory;
    const fs::path image = directory / "a.dsk";
    const fs::path journal = directory / "a.dsk.journal";
};

// A run writes a.dsk and waits at the prompt; a second --writable run of
// it is refused before it touches the live journal, names the first's
// process and fails, as its writes are not kept; a read-only run reads the
// image as it is and says who writes it, not that an interrupted run left
// a journal. When the first ends, the image is free again.
TEST_F(DiskWriters, OneRunAtATimeWritesAnImage) {
    LiveProgram first(scratch.program, directory,
                      {"--headless", "--monitor", "--writable=0", "--rom", WRITE_ROM, "a.dsk", "work.dsk"},
                      LiveProgram::Console::pipe);
    ASSERT_NE(first.waitFor("q ends the session\n"), std::string::npos) << first.output();
    const std::vector<uint8_t> liveJournal = readFileBytes(journal);
    ASSERT_EQ(liveJournal.size(), 32u);
    const std::string holder = "process " + std::to_string(first.pid());

    const ProgramRun second = run({"--writable=0", "a.dsk", "work.dsk"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find(cannotWrite("it is being written by " + holder + " (one run at a time writes an image)") +
                              "Drive 0 (System) keeps its writes in memory until the program ends\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(second.err, "korvalith: Drive 0 (System): writes were not kept in " + image.string() +
                              ": it is being written by " + holder + " (one run at a time writes an image)\n");
    EXPECT_EQ(readFileBytes(journal), liveJournal) << "the live journal was touched";

    const ProgramRun reader = run({"a.dsk", "work.dsk"});
    EXPECT_EQ(reader.status, 0) << reader.err;
    EXPECT_NE(reader.out.find("Open Disk Image: " + image.string() + "\nDisk Image " + image.string() +
                              " is being written by " + holder + ": this run reads it as it is now\n" + readOnly0),
              std::string::npos)
        << reader.out;
    EXPECT_EQ(reader.out.find("interrupted run"), std::string::npos) << reader.out;

    first.type("q\n");
    EXPECT_EQ(first.waitExit(), 0) << first.output();
    EXPECT_FALSE(fs::exists(journal));
    const ProgramRun after = run({"--writable=0", "a.dsk", "work.dsk"});
    EXPECT_EQ(after.status, 0) << after.err;
}

// One file takes one drive's writes: named twice, or under a second name
// (a hard link), drive 1 is refused for writing, or read beside drive 0's
// writes and said so.
TEST_F(DiskWriters, OneFileTakesOneDrivesWrites) {
    fs::create_hard_link(image, directory / "b.dsk");
    for (const char* second : {"a.dsk", "b.dsk"}) {
        SCOPED_TRACE(second);
        const fs::path secondPath = directory / second;
        const ProgramRun both = run({"--writable", "a.dsk", second});
        EXPECT_EQ(both.status, 1) << "drive 1's write is not kept";
        EXPECT_NE(both.out.find("Disk Image " + secondPath.string() +
                                " can't be written: it is Drive 0 (System)'s image, which takes its writes already\n"),
                  std::string::npos)
            << both.out;
        const ProgramRun readBeside = run({"--writable=0", "a.dsk", second});
        EXPECT_EQ(readBeside.status, 0) << readBeside.err;
        EXPECT_NE(readBeside.out.find("Disk Image " + secondPath.string() +
                                      " is Drive 0 (System)'s image, which this run writes: Drive 1 (Work) reads it "
                                      "as it is now\n"),
                  std::string::npos)
            << readBeside.out;
    }
}

// What stands at the journal's name and is not the program's journal is
// refused and left exactly as it was, and so is the image; the line says
// to move it away. The 2 GB file is sparse: it takes no room.
TEST_F(DiskWriters, AJournalThatIsNotOursIsRefusedUntouched) {
    const std::vector<uint8_t> imageBefore = readFileBytes(image);
    const std::string moveIt = ", not its journal (move it away to write the image)";
    const std::string beside = "the file " + journal.string() + " beside it ";
    std::ofstream(directory / "short.txt") << "short"; // under the header's 32 bytes
    std::ofstream(directory / "notes.txt") << "A user's own notes that happen to have this name, and more.\n";
    struct Row {
        const char* name;
        std::function<void()> make;
        std::string reason;
        fs::path keeps; // a file whose bytes must stay
    };
    const Row rows[] = {
        {"a symbolic link to a short file", [&] { fs::create_symlink("short.txt", journal); },
         beside + "is a symbolic link" + moveIt, directory / "short.txt"},
        {"a dangling link", [&] { fs::create_symlink("nowhere.txt", journal); }, beside + "is a symbolic link" + moveIt,
         ""},
        {"a foreign file", [&] { fs::copy_file(directory / "notes.txt", journal); },
         beside + "is not its journal (move it away to write the image)", journal},
        {"another file's second name", [&] { fs::create_hard_link(directory / "notes.txt", journal); },
         beside + "has other names too" + moveIt, directory / "notes.txt"},
        {"a 2 GB file",
         [&] {
             std::ofstream(journal) << "Korvalith journl";
             fs::resize_file(journal, uint64_t(2) << 30);
         },
         beside + "is 2147483648 bytes, larger than a journal can be" + moveIt, ""},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0); }, beside + "is not a regular file" + moveIt,
         ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(journal);
        r.make();
        const std::vector<uint8_t> kept = r.keeps.empty() ? std::vector<uint8_t>{} : readFileBytes(r.keeps);
        struct stat before {};
        ASSERT_EQ(::lstat(journal.c_str(), &before), 0);
        const ProgramRun refused = run({"--writable=0", "a.dsk", "work.dsk"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.out.find(cannotWrite(r.reason)), std::string::npos) << refused.out;
        struct stat after {};
        ASSERT_EQ(::lstat(journal.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (!r.keeps.empty()) {
            EXPECT_EQ(readFileBytes(r.keeps), kept);
        }
        EXPECT_EQ(readFileBytes(image), imageBefore);
    }
    fs::remove(journal);
}

// The journal holds the image's sectors: it is made with the image's
// permissions, whatever the umask.
TEST_F(DiskWriters, TheJournalTakesTheImagesPermissions) {
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0666)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(image.c_str(), mode), 0);
        LiveProgram program(scratch.program, directory,
                            {"--headless", "--monitor", "--writable=0", "--rom", WRITE_ROM, "a.dsk", "work.dsk"},
                            LiveProgram::Console::pipe);
        ASSERT_NE(program.waitFor("q ends the session\n"), std::string::npos) << program.output();
        struct stat about {};
        ASSERT_EQ(::stat(journal.c_str(), &about), 0);
        EXPECT_EQ(about.st_mode & 0777, mode);
        program.type("q\n");
        EXPECT_EQ(program.waitExit(), 0);
    }
}

// A FIFO dropped on a writable drive is refused without being opened for
// writing: had it been, its reader here would see the writer come and go.
TEST_F(DiskWriters, ADroppedFifoIsNeverOpenedForWriting) {
    TestFifo fifo(directory / "fifo.dsk");
    const int reader = ::open(fifo.name().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::ofstream(directory / "drop.txt") << "1 drop fifo.dsk\n";
    const ProgramRun r = run({"--writable", "--input", "drop.txt", "a.dsk", "work.dsk"});
    EXPECT_NE(r.out.find("Disk Image fifo.dsk can't be written: it is not a regular file\n"), std::string::npos)
        << r.out;
    pollfd ready{reader, POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "a writer opened the FIFO (events " << ready.revents << ")";
    ::close(reader);
}

} // namespace

} // namespace korvalith
