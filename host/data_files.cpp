#include "host/data_files.h"

#include <filesystem>
#include <system_error>

#include "machine/files.h"

namespace korvalith {

namespace {

constexpr char dataFolderName[] = "korvalith";
constexpr char quickSlotName[] = "quick.state";

bool isSet(const char* value) { return value && *value; }

} // namespace

std::optional<std::string> userDataFolder(const char* xdgDataHome, const char* home) {
    namespace fs = std::filesystem;
    if (isSet(xdgDataHome))
        return (fs::path(xdgDataHome) / dataFolderName).string();
    if (isSet(home))
        return (fs::path(home) / ".local" / "share" / dataFolderName).string();
    return std::nullopt;
}

std::optional<std::string> quickSlotPath(const char* xdgDataHome, const char* home) {
    const std::optional<std::string> folder = userDataFolder(xdgDataHome, home);
    if (!folder)
        return std::nullopt;
    return (std::filesystem::path(*folder) / quickSlotName).string();
}

std::vector<std::string> dataDirectories(const std::string& programFolder, const char* xdgDataHome, const char* home) {
    namespace fs = std::filesystem;
    std::vector<std::string> directories;
    if (!programFolder.empty())
        directories.push_back(programFolder);
    if (std::optional<std::string> user = userDataFolder(xdgDataHome, home))
        directories.push_back(*user);
    if (!programFolder.empty())
        directories.push_back((fs::path(programFolder).parent_path() / "share" / dataFolderName).string());
    return directories;
}

std::optional<std::string> findDataFile(const std::string& name, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        std::filesystem::path candidate = std::filesystem::path(directory) / name;
        std::error_code error;
        if (std::filesystem::exists(candidate, error))
            return candidate.string();
    }
    return std::nullopt;
}

std::string runningProgramFolder(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return programDirectory(error ? std::string(argv0 ? argv0 : "") : self.string());
}

} // namespace korvalith
