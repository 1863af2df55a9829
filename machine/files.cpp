// The ROM file, the disk-image names and the program's directory.
#include "machine/files.h"

#include "base/file_read.h"

namespace korvalith {

namespace {

constexpr char romTextPrefix[] = "File ";
constexpr char missingRomSuffix[] = " not found!";
constexpr char unreadableRomMiddle[] = " can't be read: ";
constexpr char unreadableRomSuffix[] = "!";

} // namespace

std::string missingRomText(const std::string& name) { return romTextPrefix + name + missingRomSuffix; }

std::string unreadableRomText(const std::string& name, const std::string& reason) {
    return romTextPrefix + name + unreadableRomMiddle + reason + unreadableRomSuffix;
}

Status loadRom(uint8_t* buffer, size_t length, const std::string& name) {
    const Result<uint64_t> read = readPaddedFile(name, std::span<uint8_t>(buffer, length));
    if (read)
        return {};
    return failure(read.missing() ? missingRomText(name) : unreadableRomText(name, read.error()));
}

std::string programDirectory(const std::string& programPath) {
    size_t slash = programPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    return programPath.substr(0, slash);
}

} // namespace korvalith
