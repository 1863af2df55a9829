// The ROM loader, the image names and the program directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/files.h"
#include "tests/support/fifo.h"

#include <unistd.h>

namespace korvalith {

namespace {

// Checks loadRom and programDirectory. The first test writes files whose bytes follow a formula to
// the temporary directory, loads each into a pre-filled buffer and works out the expected bytes
// from the same formula, so the writer and the check have to change together. The second asks for
// a missing file and for things that are not regular files, and compares the error text and the
// buffer. The last compares strings and needs no file.
std::filesystem::path writeFile(const char* name, size_t length) {
    std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < length; ++i)
        out.put(static_cast<char>(i * 7 + 1));
    return path;
}

TEST(Files, RomLoading) {
    struct Row {
        const char* name;
        size_t fileLength;
    };
    for (const Row r : {Row{"short", 100}, Row{"exact", 16384}, Row{"long", 20000}, Row{"empty", 0}}) {
        SCOPED_TRACE(r.name);
        std::filesystem::path path = writeFile("korvalith_rom_test.rom", r.fileLength);
        std::vector<uint8_t> rom(16384, 0x11);
        const Result<uint64_t> load = loadRom(rom.data(), rom.size(), path.string());
        ASSERT_TRUE(load) << load.error();
        for (size_t i = 0; i < rom.size(); ++i) {
            // A short file leaves the rest of the buffer at 0xFF; a long one is cut at 16384 bytes
            // and still loads. For the 100-byte file, rom[99] is 99 * 7 + 1 = 694, kept as 182,
            // and rom[100] is 0xFF.
            uint8_t expected = i < r.fileLength ? static_cast<uint8_t>(i * 7 + 1) : 0xFF;
            if (rom[i] != expected) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
        std::filesystem::remove(path);
    }
}

// A missing ROM keeps the system's own text; a ROM that is there but cannot
// be read says why instead of calling it missing.
TEST(Files, RomsThatCannotBeReadAreRefusedWithTheirReason) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // The process id keeps test programs running at the same time from sharing one FIFO.
    TestFifo fifo(folder / ("korvalith_rom_fifo_" + std::to_string(::getpid())));
    struct Row {
        std::string name;
        std::string fatalText;
    };
    const Row rows[] = {
        {"/nonexistent/korvalith/PK11.rom", "File /nonexistent/korvalith/PK11.rom not found!"},
        {folder.string(), "File " + folder.string() + " can't be read: Is a directory!"},
        {fifo.name(), "File " + fifo.name() + " can't be read: a FIFO, not a regular file!"},
        {"/dev/zero", "File /dev/zero can't be read: a character device, not a regular file!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> rom(16, 0x11);
        const Result<uint64_t> load = fifo.readWithin([&] { return loadRom(rom.data(), rom.size(), row.name); });
        EXPECT_FALSE(load);
        EXPECT_EQ(load.error(), row.fatalText);
        // A refused load must leave the buffer alone, without even the 0xFF fill.
        EXPECT_EQ(rom, std::vector<uint8_t>(16, 0x11));
    }
}

TEST(Files, ProgramDirectory) {
    struct Row {
        const char* path;
        const char* directory;
    };
    // The cut is at the last slash, so a bare name and a program in the root both give an empty
    // string.
    const Row rows[] = {
        {"/opt/pk dir/korvalith", "/opt/pk dir"},
        {"build/bin/korvalith", "build/bin"},
        {"korvalith", ""},
        {"/korvalith", ""},
        {"./korvalith", "."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(programDirectory(r.path), r.directory) << r.path;
}

} // namespace

} // namespace korvalith
