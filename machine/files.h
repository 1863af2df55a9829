// The program's files: the ROM loader, the files the command line names and
// the program's own directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvalith {

// A C stream closed when its handle goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What start-up says of a loaded ROM: "Open ROM: NAME (N bytes)", and for a
// file of another size than `length` a second line on what the machine does
// with it (the rest reads as 0377, or the bytes past the end are left out).
std::string romLoadedText(const std::string& name, uint64_t fileSize, size_t length);

// Fills `length` bytes of `buffer` from the named file, 0xFF past its end; a
// longer file is read only up to `length`. When the file cannot be read
// (missing, unreadable, a directory, a FIFO or a device) the buffer is left
// untouched and the failure's text (missingRomText or unreadableRomText) is
// for the caller to make fatal. Gives the file's size, which may differ from
// the ROM's.
Result<uint64_t> loadRom(uint8_t* buffer, size_t length, const std::string& name);
// "File NAME not found!"
std::string missingRomText(const std::string& name);
// "File NAME can't be read: REASON!"
std::string unreadableRomText(const std::string& name, const std::string& reason);

// The files the program starts with, as the command line names them.
struct MachineFiles {
    std::string romName = "PK11.rom";
    std::vector<std::string> imageNames; // drive 0, drive 1
    std::array<bool, 2> writable{};      // the drives whose writes go to their image files
    // A writable drive's copy of an image that is not the user's to change,
    // made at its first write (DriveFile::copyTo); empty: none.
    std::array<std::string, 2> copyOnWrite{};
    // A state to be loaded next gives the drives its disks: the lines of the
    // images loaded before it are left out, and the host names the state's.
    bool stateGivesDisks = false;
};

constexpr const char* defaultRomName = "PK11.rom";
constexpr const char* defaultSystemImage = "System.dsk";
constexpr const char* defaultWorkImage = "Work.dsk";

// The directory part of the program's path: everything before the last
// slash; empty when there is no slash or the only one is the first character.
std::string programDirectory(const std::string& programPath);

} // namespace korvalith
