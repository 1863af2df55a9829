// Where the program finds the files it needs when the user names none: the
// ROM and the two default disk images. The program never changes its working
// directory, so every name the user gives, and every file it writes, stays
// relative to the directory it was started from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvalith {

// The places searched, in order: the program's own folder (the build tree,
// a portable copy), the user's data folder ($XDG_DATA_HOME/korvalith, or
// ~/.local/share/korvalith), and the share folder of an installed copy
// (../share/korvalith beside the program's folder). Empty environment values
// count as unset; a folder that cannot be formed is left out.
std::vector<std::string> dataDirectories(const std::string& programFolder, const char* xdgDataHome, const char* home);

// The user's data folder of that list, where a real ROM goes; empty when
// neither variable is set.
std::string userDataDirectory(const char* xdgDataHome, const char* home);

// The folders looked in, one a line ("  FOLDER"), then where a real ROM
// goes: what --help shows and what follows the message of a missing ROM.
std::string dataPlacesText(const std::vector<std::string>& directories, const std::string& userDirectory);

// The window's quick state slot (Left Windows + S and L): quick.state in the
// user's data folder; none when there is no such folder.
std::optional<std::string> quickSlotPath(const char* xdgDataHome, const char* home);

// The first place holding a file of that name, as a path.
std::optional<std::string> findDataFile(const std::string& name, const std::vector<std::string>& directories);

// The folder of the running program (from /proc/self/exe, else from argv[0]);
// empty when it cannot be told.
std::string runningProgramFolder(const char* argv0);

} // namespace korvalith
