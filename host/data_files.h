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
// goes, for a build tree (beside the program, `programFolder`, in place of
// the demo ROM) and for an installed copy (the user's data folder): what
// --help shows and what follows the message of a missing ROM.
std::string dataPlacesText(const std::vector<std::string>& directories, const std::string& programFolder,
                           const std::string& userDirectory);

// The window's quick state slot (Left Windows + S and L): quick.state in the
// user's data folder; none when there is no such folder.
std::optional<std::string> quickSlotPath(const char* xdgDataHome, const char* home);

// The share folder of an installed copy: ../share/korvalith beside the
// program's folder; empty when that folder is unknown.
std::string installedShareFolder(const std::string& programFolder);

// A default disk image found in the installed share folder belongs to the
// package, not to the user: a writable drive writes a copy of it in the
// user's data folder instead, the path this gives (empty for an image
// found elsewhere, which is written where it is, or when there is no user
// data folder). The copy, once made, is found there first from then on.
std::string userCopyOfShared(const std::string& image, const std::string& shareFolder,
                             const std::string& userDirectory);

// The first place holding a file of that name, as a path.
std::optional<std::string> findDataFile(const std::string& name, const std::vector<std::string>& directories);

// The folder of the running program (from /proc/self/exe, else from argv[0]);
// empty when it cannot be told.
std::string runningProgramFolder(const char* argv0);

} // namespace korvalith
