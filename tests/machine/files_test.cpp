// The ROM loader, the image names and the program directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/files.h"

namespace korvalith {

namespace {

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
        ASSERT_TRUE(loadRom(rom.data(), rom.size(), path.string()));
        for (size_t i = 0; i < rom.size(); ++i) {
            uint8_t expected = i < r.fileLength ? static_cast<uint8_t>(i * 7 + 1) : 0xFF;
            if (rom[i] != expected) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
        std::filesystem::remove(path);
    }
}

TEST(Files, MissingRomAndDirectoryAreRefused) {
    std::vector<uint8_t> rom(16, 0x11);
    EXPECT_FALSE(loadRom(rom.data(), rom.size(), "/nonexistent/korvalith/PK11.rom"));
    EXPECT_FALSE(loadRom(rom.data(), rom.size(), std::filesystem::temp_directory_path().string()));
    EXPECT_EQ(rom, std::vector<uint8_t>(16, 0x11));
    EXPECT_EQ(missingRomText("PK11.rom"), "File PK11.rom not found!");
}

TEST(Files, ImageNamesInOrder) {
    ImageNames none;
    EXPECT_FALSE(nextImageName(none).has_value());
    ImageNames three{{"a b.dsk", "work2.dsk", "ignored.dsk"}, 0};
    EXPECT_EQ(nextImageName(three).value_or(""), "a b.dsk");
    EXPECT_EQ(nextImageName(three).value_or(""), "work2.dsk");
}

TEST(Files, ProgramDirectory) {
    struct Row {
        const char* path;
        const char* directory;
    };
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
