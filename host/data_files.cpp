/*
 * Works out where the program's data files may lie: beside the program, in the user's data folder
 * and in the shared folder of an installed copy. The environment's values come in as arguments,
 * and all but findDataFile and runningProgramFolder only put paths and text together without
 * looking at the disk. An empty string stands for a folder that is not known, and the functions
 * that build on it check for that first.
 */
#include "host/data_files.h"

#include <filesystem>
#include <system_error>

#include "machine/files.h"

namespace korvalith {

namespace {

constexpr char dataFolderName[] = "korvalith";
// The lines after the folders looked in: where a real ROM goes.
constexpr char romGoesIn[] = "Where a real PK11.rom goes:\n";
constexpr char romBuildTree[] =
    "  in a build tree, beside the program in place of the demo ROM (the build keeps it):\n    ";
constexpr char romInstalled[] = "  for an installed copy, in the user's data folder:\n    ";
constexpr char romNoUserFolder[] = "(none: set HOME or XDG_DATA_HOME)";
constexpr char otherRomHint[] = "--rom FILE names another.\n";
constexpr char quickSlotName[] = "quick.state";

// A variable that is set but empty counts as unset.
bool isSet(const char* value) { return value && *value; }

} // namespace

std::string userDataDirectory(const char* xdgDataHome, const char* home) {
    namespace fs = std::filesystem;
    // XDG_DATA_HOME wins over HOME: "/x" gives "/x/korvalith", while a HOME of "/h" alone gives
    // "/h/.local/share/korvalith".
    if (isSet(xdgDataHome))
        return (fs::path(xdgDataHome) / dataFolderName).string();
    if (isSet(home))
        return (fs::path(home) / ".local" / "share" / dataFolderName).string();
    return "";
}

std::optional<std::string> quickSlotPath(const char* xdgDataHome, const char* home) {
    const std::string folder = userDataDirectory(xdgDataHome, home);
    // Without this test the result would be a bare "quick.state" in the current directory.
    if (folder.empty())
        return std::nullopt;
    return (std::filesystem::path(folder) / quickSlotName).string();
}

std::string installedShareFolder(const std::string& programFolder) {
    namespace fs = std::filesystem;
    if (programFolder.empty())
        return "";
    // "/opt/k/bin" gives "/opt/k/share/korvalith". The folder must come without a trailing slash,
    // since parent_path would then remove just the slash.
    return (fs::path(programFolder).parent_path() / "share" / dataFolderName).string();
}

// The order is the precedence, as findDataFile stops at the first hit: a user's own file hides the
// installed one.
std::vector<std::string> dataDirectories(const std::string& programFolder, const char* xdgDataHome, const char* home) {
    std::vector<std::string> directories;
    if (!programFolder.empty())
        directories.push_back(programFolder);
    if (std::string user = userDataDirectory(xdgDataHome, home); !user.empty())
        directories.push_back(user);
    if (!programFolder.empty())
        directories.push_back(installedShareFolder(programFolder));
    return directories;
}

std::string userCopyOfShared(const std::string& image, const std::string& shareFolder,
                             const std::string& userDirectory) {
    namespace fs = std::filesystem;
    if (shareFolder.empty() || userDirectory.empty())
        return "";
    const fs::path path(image);
    // Paths are compared as written, so an image in a subfolder, or one reached by another
    // spelling of the folder, gives "".
    if (path.parent_path() != fs::path(shareFolder))
        return "";
    return (fs::path(userDirectory) / path.filename()).string();
}

std::string dataPlacesText(const std::vector<std::string>& directories, const std::string& programFolder,
                           const std::string& userDirectory) {
    namespace fs = std::filesystem;
    std::string text;
    for (const std::string& directory : directories)
        text += "  " + directory + "\n";
    text += romGoesIn;
    if (!programFolder.empty())
        text += romBuildTree + (fs::path(programFolder) / defaultRomName).string() + "\n";
    text += romInstalled + (userDirectory.empty() ? std::string(romNoUserFolder) : userDirectory) + "\n";
    return text + otherRomHint;
}

std::optional<std::string> findDataFile(const std::string& name, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        std::filesystem::path candidate = std::filesystem::path(directory) / name;
        // With an error code, a folder that cannot be examined counts as a miss and the search
        // goes on instead of throwing.
        std::error_code error;
        if (std::filesystem::exists(candidate, error))
            return candidate.string();
    }
    return std::nullopt;
}

std::string runningProgramFolder(const char* argv0) {
    std::error_code error;
    // The link names the running binary even when it was started through PATH; argv0 serves only
    // when the link cannot be read.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return programDirectory(error ? std::string(argv0 ? argv0 : "") : self.string());
}

} // namespace korvalith
