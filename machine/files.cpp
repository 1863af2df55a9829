// The ROM file, the disk-image names and the program's directory.
#include "machine/files.h"

#include <cstdio>

#include "base/file_read.h"

namespace korvalith {

namespace {

// Fills the caller's buffer with the ROM file and words what start-up says of it, whether the load
// worked or failed; separately, it cuts a program path down to its directory. A failed load comes
// back as finished text.
constexpr char romTextPrefix[] = "File ";
constexpr char missingRomSuffix[] = " not found!";
constexpr char unreadableRomMiddle[] = " can't be read: ";
constexpr char unreadableRomSuffix[] = "!";
constexpr char romOpenedText[] = "Open ROM: %s (%llu bytes)\n";
constexpr char romShortText[] = "ROM %s is %llu bytes, not %zu: the rest of the ROM reads as 0377\n";
constexpr char romLongText[] = "ROM %s is %llu bytes, not %zu: the bytes past %zu are left out\n";

// The first snprintf only measures; the second writes into a string of that size, its terminator
// landing on the string's own. Every format gets the same arguments, and one with fewer
// placeholders, such as romOpenedText, ignores the extra ones.
std::string formatted(const char* format, const std::string& name, unsigned long long size, size_t length) {
    const int count = std::snprintf(nullptr, 0, format, name.c_str(), size, length, length);
    std::string text(size_t(count > 0 ? count : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, name.c_str(), size, length, length);
    return text;
}

} // namespace

std::string missingRomText(const std::string& name) { return romTextPrefix + name + missingRomSuffix; }

std::string unreadableRomText(const std::string& name, const std::string& reason) {
    return romTextPrefix + name + unreadableRomMiddle + reason + unreadableRomSuffix;
}

std::string romLoadedText(const std::string& name, uint64_t fileSize, size_t length) {
    std::string text = formatted(romOpenedText, name, fileSize, length);
    if (fileSize < length)
        text += formatted(romShortText, name, fileSize, length);
    else if (fileSize > length)
        text += formatted(romLongText, name, fileSize, length);
    return text;
}

Result<uint64_t> loadRom(uint8_t* buffer, size_t length, const std::string& name) {
    Result<uint64_t> read = readPaddedFile(name, std::span<uint8_t>(buffer, length));
    if (read)
        return read;
    // Only a failure other than a missing file carries the reader's own reason into the text.
    return failure(read.missing() ? missingRomText(name) : unreadableRomText(name, read.error()));
}

std::string programDirectory(const std::string& programPath) {
    size_t slash = programPath.rfind('/');
    // "bin/pk" gives "bin", while "pk" and "/pk" both give an empty string.
    if (slash == std::string::npos || slash == 0)
        return {};
    return programPath.substr(0, slash);
}

} // namespace korvalith
