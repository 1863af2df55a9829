// The places the program looks for the files the user did not name.
#include "host/data_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace korvalith {

namespace {

namespace fs = std::filesystem;

// The result runs from the program's own folder to the user's data folder to the share folder
// beside the program's, so /opt/k/bin brings in /opt/k/share/korvalith. An unknown program folder
// drops both places derived from it.
TEST(DataFiles, PlacesInOrder) {
    struct Row {
        const char* name;
        const char* programFolder;
        const char* xdgDataHome;
        const char* home;
        std::vector<std::string> expected;
    };
    // An empty XDG value counts as unset and falls back to the home's .local/share; with neither
    // variable, the user's place is left out rather than built from nothing.
    const Row rows[] = {
        {"XDG set", "/opt/k/bin", "/x", "/home/u", {"/opt/k/bin", "/x/korvalith", "/opt/k/share/korvalith"}},
        {"XDG empty: the home's default",
         "/usr/bin",
         "",
         "/home/u",
         {"/usr/bin", "/home/u/.local/share/korvalith", "/usr/share/korvalith"}},
        {"neither XDG nor HOME", "/usr/bin", nullptr, nullptr, {"/usr/bin", "/usr/share/korvalith"}},
        {"program folder unknown", "", "/x", nullptr, {"/x/korvalith"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dataDirectories(r.programFolder, r.xdgDataHome, r.home), r.expected) << r.name;
}

// The quick slot is written into the user's data folder, the one the
// search above looks in.
TEST(DataFiles, TheQuickSlotLivesInTheUsersDataFolder) {
    EXPECT_EQ(quickSlotPath("/x/data", "/home/u"), "/x/data/korvalith/quick.state");
    EXPECT_EQ(quickSlotPath("", "/home/u"), "/home/u/.local/share/korvalith/quick.state");
    EXPECT_EQ(quickSlotPath(nullptr, nullptr), std::nullopt);
    // Index 1 is the user's folder because the program folder /p takes index 0.
    EXPECT_EQ(userDataDirectory("/x/data", "/home/u"), dataDirectories("/p", "/x/data", "/home/u")[1]);
}

TEST(DataFiles, TheFirstPlaceThatHasTheFileWins) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("korvalith_data_files_" + std::to_string(::getpid()));
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::create_directories(root / "c");
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before the search.
    std::ofstream(root / "b" / "PK11.rom") << "b";
    std::ofstream(root / "c" / "PK11.rom") << "c";
    std::ofstream(root / "c" / "Work.dsk") << "c";
    const std::vector<std::string> places = {(root / "a").string(), (root / "b").string(), (root / "c").string()};
    // Folder a is passed over as it lacks the file, and b wins over c by its earlier place.
    EXPECT_EQ(findDataFile("PK11.rom", places), (root / "b" / "PK11.rom").string());
    EXPECT_EQ(findDataFile("Work.dsk", places), (root / "c" / "Work.dsk").string());
    EXPECT_EQ(findDataFile("System.dsk", places), std::nullopt);
    fs::remove_all(root);
}

} // namespace

} // namespace korvalith
