// The crash trial: a writer killed again and again, and every sector of the
// image whole afterwards. A child process writes runs of one to four
// sectors through a DiskFile as fast as it can and is killed (SIGKILL) at a
// random moment; some kills are made to fall inside a write by laying the
// crash on the files afterwards, as a power cut would leave them: the last
// journal record cut short at a random byte (the image not yet touched for
// it), or the last record's sectors torn in the image at a random byte (the
// record whole). Some kills fall while a second child plays the journal
// back. Then the image is opened, played back and closed, and each of its
// 1,600 sectors must be exactly one version of itself: the first, or one
// that a write of the trial's sequence gave it. Each version names itself
// (its write and sector in its first bytes), so a sector half of one and
// half of another is found.
//
// The suite runs a few trials; KORVALITH_CRASH_TRIALS=N runs N and prints
// the figures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "devices/floppy.h"
#include "storage/disk_file.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

constexpr size_t journalHeader = 32, recordHead = 16;

uint64_t mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The write `index` (from 1) of trial `trial`: its first sector and count.
struct Run {
    size_t sector, count;
};
Run runOf(uint32_t trial, uint32_t index) {
    const uint64_t h = mixed(uint64_t(trial) << 32 | index);
    const size_t count = 1 + (h >> 40) % 4;
    const size_t sector = (h % diskSectorCount);
    return {sector, std::min(count, diskSectorCount - sector)};
}

// A version of a sector: the write (0: the first image) and the sector in
// its first eight bytes, then bytes that follow from both.
void fillVersion(uint8_t* bytes, uint64_t write, size_t sector) {
    std::memcpy(bytes, &write, 8);
    const uint32_t where = uint32_t(sector);
    std::memcpy(bytes + 8, &where, 4);
    for (size_t i = 12; i < sectorSize; ++i)
        bytes[i] = uint8_t(mixed(write * 4099 + sector * 31 + i / 8) >> (8 * (i % 8)));
}

uint64_t writeNumber(uint32_t trial, uint32_t index) { return uint64_t(trial) << 32 | index; }

// True when the sector is one version of itself that the trials so far
// could have written.
bool whole(const uint8_t* bytes, size_t sector, uint32_t lastTrial) {
    uint64_t write = 0;
    std::memcpy(&write, bytes, 8);
    uint8_t expected[sectorSize];
    fillVersion(expected, write, sector);
    if (std::memcmp(bytes, expected, sectorSize) != 0)
        return false;
    if (write == 0)
        return true;
    const uint32_t trial = uint32_t(write >> 32), index = uint32_t(write);
    if (trial > lastTrial || index == 0)
        return false;
    const Run run = runOf(trial, index);
    return sector >= run.sector && sector < run.sector + run.count;
}

// The writer: runs of the trial's sequence, one after another, until it is
// killed; a flush now and then, as a dropped disk or the end would.
[[noreturn]] void writeUntilKilled(const std::string& image, uint32_t trial, int ready) {
    DiskFile* file = new DiskFile; // never closed: the kill ends it
    if (!file->open(image, diskImageSize))
        ::_exit(2);
    (void)!::write(ready, "r", 1);
    std::vector<uint8_t> bytes(4 * sectorSize);
    for (uint32_t index = 1;; ++index) {
        const Run run = runOf(trial, index);
        for (size_t s = 0; s < run.count; ++s)
            fillVersion(bytes.data() + s * sectorSize, writeNumber(trial, index), run.sector + s);
        if (!file->write(run.sector * sectorSize, {bytes.data(), run.count * sectorSize}))
            ::_exit(3);
        if (index % 97 == 0 && !file->flush())
            ::_exit(4);
    }
}

// The last whole record of a journal: its offset in the journal, the
// image offset and length; none when the journal holds no record.
struct LastRecord {
    size_t at = 0, offset = 0, length = 0;
};
LastRecord lastRecord(const std::vector<uint8_t>& journal) {
    LastRecord last;
    size_t at = journalHeader;
    while (at + recordHead <= journal.size() && std::memcmp(&journal[at], "SECT", 4) == 0) {
        uint32_t offset = 0, length = 0;
        std::memcpy(&offset, &journal[at + 4], 4);
        std::memcpy(&length, &journal[at + 8], 4);
        if (length == 0 || length > 2048 || at + recordHead + 2 * size_t(length) > journal.size())
            break;
        last = {at, offset, length};
        at += recordHead + 2 * size_t(length);
    }
    return last;
}

enum class Crash { anyMoment, insideTheJournalsRecord, insideTheImagesWrite, duringPlayback };

struct Figures {
    int kills[4] = {};
    size_t sectorsChecked = 0, torn = 0, playedBack = 0;
};

pid_t startWriter(const std::string& image, uint32_t trial) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        writeUntilKilled(image, trial, ready[1]);
    }
    ::close(ready[1]);
    char c = 0;
    const bool opened = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return opened ? child : -1;
}

void killAndReap(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Lays a crash inside the last record's writes on the files the kill left.
void layCrash(Crash crash, const fs::path& image, const fs::path& journal, std::mt19937& random) {
    if (crash != Crash::insideTheJournalsRecord && crash != Crash::insideTheImagesWrite)
        return;
    if (!fs::exists(journal))
        return;
    std::vector<uint8_t> bytes = readFileBytes(journal);
    const LastRecord last = lastRecord(bytes);
    if (last.length == 0)
        return;
    const uint8_t* old = &bytes[last.at + recordHead];
    const uint8_t* fresh = old + last.length;
    std::vector<uint8_t> content = readFileBytes(image);
    // A cut inside the record, never at its end.
    const size_t cut = std::uniform_int_distribution<size_t>(0, last.length - 1)(random);
    if (crash == Crash::insideTheJournalsRecord) {
        // The record never reached the disk whole, so the image was never
        // written for it.
        std::memcpy(&content[last.offset], old, last.length);
        bytes.resize(last.at + std::uniform_int_distribution<size_t>(0, recordHead + 2 * last.length - 1)(random));
        writeFileBytes(journal, bytes);
    } else {
        std::memcpy(&content[last.offset], fresh, cut);
        std::memcpy(&content[last.offset + cut], old + cut, last.length - cut);
    }
    writeFileBytes(image, content);
}

void runTrials(uint32_t trials, Figures& figures) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("crash_trial_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path image = folder / "trial.dsk", journal = folder / "trial.dsk.journal";
    std::vector<uint8_t> first(diskImageSize);
    for (size_t s = 0; s < diskSectorCount; ++s)
        fillVersion(first.data() + s * sectorSize, 0, s);
    writeFileBytes(image, first);
    std::mt19937 random(27);
    for (uint32_t trial = 1; trial <= trials; ++trial) {
        const Crash crash = Crash(trial % 4);
        const pid_t writer = startWriter(image.string(), trial);
        ASSERT_GT(writer, 0) << "trial " << trial << ": the writer did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        killAndReap(writer);
        ++figures.kills[int(crash)];
        layCrash(crash, image, journal, random);
        if (crash == Crash::duringPlayback) {
            // A second run killed while it plays the journal back.
            const pid_t player = ::fork();
            if (player == 0) {
                DiskFile* file = new DiskFile;
                (void)file->open(image.string(), diskImageSize);
                ::_exit(0);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
            killAndReap(player);
        }
        DiskFile file;
        const Status opened = file.open(image.string(), diskImageSize);
        ASSERT_TRUE(opened) << "trial " << trial << ": " << opened.error();
        figures.playedBack += file.recoveredSectors();
        ASSERT_TRUE(file.close());
        const std::vector<uint8_t> content = readFileBytes(image);
        ASSERT_EQ(content.size(), diskImageSize);
        for (size_t s = 0; s < diskSectorCount; ++s) {
            ++figures.sectorsChecked;
            if (!whole(&content[s * sectorSize], s, trial)) {
                ++figures.torn;
                ADD_FAILURE() << "trial " << trial << ": sector " << s << " is not whole";
            }
        }
    }
    fs::remove_all(folder);
}

TEST(CrashTrial, EverySectorIsWholeAfterEveryKill) {
    const char* asked = std::getenv("KORVALITH_CRASH_TRIALS");
    const uint32_t trials = asked ? uint32_t(std::strtoul(asked, nullptr, 10)) : 12;
    Figures f;
    runTrials(trials, f);
    std::printf("crash trial: %u kills (%d at a random moment, %d inside a journal record, %d inside an image "
                "write, %d during playback), %zu sectors checked, %zu torn, %zu sectors written back by playback\n",
                trials, f.kills[0], f.kills[1], f.kills[2], f.kills[3], f.sectorsChecked, f.torn, f.playedBack);
    EXPECT_EQ(f.torn, 0u);
}

} // namespace

} // namespace korvalith
