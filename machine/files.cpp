// The ROM file, the disk-image names and the program's directory.
#include "machine/files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvalith {

namespace {

constexpr char missingRomPrefix[] = "File ";
constexpr char missingRomSuffix[] = " not found!";

} // namespace

std::string missingRomText(const std::string& name) { return missingRomPrefix + name + missingRomSuffix; }

bool loadRom(uint8_t* buffer, size_t length, const std::string& name) {
    // A directory opens for reading on this system; it is as missing as an
    // absent file.
    std::error_code error;
    if (std::filesystem::is_directory(name, error))
        return false;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    for (size_t i = 0; i < length; ++i) {
        int c = std::fgetc(file);
        buffer[i] = static_cast<uint8_t>(c == EOF ? 0xFF : c);
    }
    std::fclose(file);
    return true;
}

std::optional<std::string> nextImageName(ImageNames& images) {
    if (images.cursor >= images.names.size())
        return std::nullopt;
    return images.names[images.cursor++];
}

std::string programDirectory(const std::string& programPath) {
    size_t slash = programPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    return programPath.substr(0, slash);
}

} // namespace korvalith
