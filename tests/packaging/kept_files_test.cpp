// The files packaging/ keeps by hand beside what the build makes: the icon's
// renderings must still be the drawing's, and every text that names a
// version must name the program's.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/packaging/installed_tree.h"
#include "tests/support/png_file.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

// A rendering made by another version of the SVG renderer may shade the
// edges a little differently; an edit of the drawing moves whole shapes.
constexpr unsigned edgeShading = 24;

TEST(KeptFiles, TheIconRenderingsAreTheDrawingAtTheirSize) {
    const fs::path packaging = PACKAGING_DIR;
    ScratchFolder scratch("korvalith_icons_");
    size_t sizes = 0;
    for (const fs::directory_entry& folder : fs::directory_iterator(packaging / "icons")) {
        const std::string name = folder.path().filename().string();
        SCOPED_TRACE(name);
        ++sizes;
        const PngPicture kept = readPng(folder.path() / "korvalith.png");
        ASSERT_EQ(kept.problem, "");
        ASSERT_EQ(std::to_string(kept.width) + "x" + std::to_string(kept.height), name);
        const fs::path fresh = scratch.path / (name + ".png");
        ProgramRun render = runCommand(
            "rsvg-convert --width " + std::to_string(kept.width) + " --height " + std::to_string(kept.height) + " " +
                shellQuoted((packaging / "korvalith.svg").string()) + " --output " + shellQuoted(fresh.string()),
            scratch.path);
        ASSERT_NE(render.status, 127) << "rsvg-convert is missing: install Debian's librsvg2-bin";
        ASSERT_EQ(render.status, 0) << render.err;
        EXPECT_EQ(pictureDifference(kept, readPng(fresh), edgeShading), "")
            << "korvalith.svg changed without packaging/render_icons.sh";
    }
    EXPECT_GE(sizes, 1u);
}

std::string firstMatch(const fs::path& file, const std::string& pattern) {
    std::smatch match;
    const std::string text = readWholeFile(file);
    return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "(none in " + file.string() + ")";
}

TEST(KeptFiles, EveryTextNamesTheProgramsVersion) {
    ScratchFolder scratch("korvalith_version_");
    ProgramRun run = runCommand(shellQuoted(KORVALITH_BINARY) + " --version", scratch.path);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.out.rfind("korvalith ", 0), 0u) << run.out;
    const std::string version = run.out.substr(10, run.out.size() - 11);

    const fs::path packaging = PACKAGING_DIR;
    EXPECT_EQ(KORVALITH_PACKAGE_VERSION, version) << "the package's version";
    for (const char* page : {"korvalith.1", "pdp11asm.1"})
        EXPECT_EQ(firstMatch(packaging / page, "\n\\.TH [^\n]*\"Korvalith ([^\"]+)\""), version) << page;
    // The newest release comes first.
    EXPECT_EQ(firstMatch(packaging / (std::string(APP_ID) + ".metainfo.xml"), "<release version=\"([^\"]+)\""),
              version);
}

} // namespace

} // namespace korvalith
