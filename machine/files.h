// The program's files: the ROM loader, the disk-image names taken from the
// command line and the program's own directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

// A C stream closed when its handle goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct RomLoad {
    bool loaded = false;
    std::string fatalText; // when not loaded: missingRomText or unreadableRomText
    uint64_t fileSize = 0; // when loaded: the file's size, which may differ from the ROM's
};

// What start-up says of a loaded ROM: "Open ROM: NAME (N bytes)", and for a
// file of another size than `length` a second line on what the machine does
// with it (the rest reads as 0377, or the bytes past the end are left out).
std::string romLoadedText(const std::string& name, uint64_t fileSize, size_t length);

// Fills `length` bytes of `buffer` from the named file, 0xFF past its end; a
// longer file is read only up to `length`. When the file cannot be read
// (missing, unreadable, a directory, a FIFO or a device) the buffer is left
// untouched and the caller makes `fatalText` fatal.
RomLoad loadRom(uint8_t* buffer, size_t length, const std::string& name);
// "File NAME not found!"
std::string missingRomText(const std::string& name);
// "File NAME can't be read: REASON!"
std::string unreadableRomText(const std::string& name, const std::string& reason);

// The disk-image names in the order given: the first is drive 0's, the
// second drive 1's; further names are never asked for.
struct ImageNames {
    std::vector<std::string> names;
    size_t cursor = 0;
};
std::optional<std::string> nextImageName(ImageNames& images);

constexpr const char* defaultRomName = "PK11.rom";
constexpr const char* defaultSystemImage = "System.dsk";
constexpr const char* defaultWorkImage = "Work.dsk";

// The directory part of the program's path: everything before the last
// slash; empty when there is no slash or the only one is the first character.
std::string programDirectory(const std::string& programPath);

} // namespace korvalith
