// The demo files beside the program, run by the program itself the way a
// user runs it headless: the console and the saved screenshot.
#include "tests/firmware/demo_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace korvalith {

namespace {

// `status` stays -1 when the command could not be started or did not exit normally, so it cannot
// pass for one of the exit codes the tests expect.
struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs korvalith with `arguments` (from `directory`, when one is given);
// standard error joins the output.
ProgramRun runProgram(const std::string& arguments, const std::string& directory = "") {
    ProgramRun run;
    // The && keeps the program from running in the wrong place if the directory cannot be entered.
    // `arguments` goes to the shell as it is, so callers quote the paths in it themselves.
    const std::string command =
        (directory.empty() ? "" : "cd '" + directory + "' && ") + "'" + KORVALITH_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t count;
    // Reads to the end of the pipe before `pclose`; closing earlier would cut off a program that
    // is still writing.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, count);
    const int status = pclose(pipe);
    // `pclose` returns a wait status, not an exit code, so the code has to be extracted, and only
    // after a normal exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Keeps spaces and shell characters in a path literal. The path itself must not contain a single
// quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The process id keeps test processes running side by side out of each other's files. Within one
// process the same name gives the same path, which the missing-file case relies on when it builds
// its expected message.
std::string scratch(const char* name) {
    return ::testing::TempDir() + "/demo_program_" + std::to_string(getpid()) + "_" + name;
}

// The screenshot of the default presentation: each picture line on an even
// row, the odd rows black. Returns the 832 x 300 picture, or an empty one
// with `problem` set.
Picture readScreenshot(const std::string& path, std::string& problem) {
    png_image image{};
    // libpng's simplified reader requires the version to be set, and the rest zeroed, before the
    // first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        problem = "cannot read " + path;
        return {};
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the buffer size from it: three bytes a pixel here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        problem = "cannot decode " + path;
        return {};
    }
    // The loops below index with the fixed 832 x 600, so another size has to stop here or they
    // would read the wrong pixels or run past the buffer.
    if (image.width != uint32_t(screenWidth) || image.height != uint32_t(2 * screenHeight)) {
        problem = "the screenshot is " + std::to_string(image.width) + " x " + std::to_string(image.height);
        return {};
    }
    Picture picture(screenWidth * screenHeight);
    for (int y = 0; y < 2 * screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            // Rows are packed without gaps, as the stride of 0 asked for: row 2 starts at byte 2 *
            // 832 * 3 = 4992.
            const uint8_t* p = &rgb[(size_t(y) * screenWidth + x) * 3];
            const uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (y % 2 == 0) {
                picture[(y / 2) * screenWidth + x] = colour;
            } else if (colour != 0) {
                problem = "row " + std::to_string(y) + " is not black at x " + std::to_string(x);
                return {};
            }
        }
    return picture;
}

const std::string rom = "--rom " + quoted(demoFile("PK11.rom"));

TEST(DemoProgram, ShowsTheStatusScreenWithoutABootDisk) {
    const std::string shot = scratch("status.png");
    // Removes a shot left under the same name, so a run that saves nothing cannot pass on an old
    // picture.
    std::remove(shot.c_str());
    ProgramRun run = runProgram("--headless --frames 45 " + rom + " --screenshot " + quoted(shot) + " " +
                                quoted(demoFile("Work.dsk")) + " " + quoted(demoFile("Work.dsk")));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Korvalith demo firmware 1.0\nDemo boot: drive 0 has no demo boot header\n"),
              std::string::npos)
        << run.output;
    std::string problem;
    Picture picture = readScreenshot(shot, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    StatusContent content;
    const std::vector<uint8_t> work = readImage(demoFile("Work.dsk"));
    // The screen shows the start of drive 0's first sector, and the work disk is in that drive
    // here, so the expected bytes come from its image.
    content.sector.assign(work.begin(), work.begin() + 16);
    content.bootLine = "Demo boot: drive 0 has no demo boot header";
    // The clock row shows the host's time; everything else is fixed.
    EXPECT_TRUE(samePicture(picture, statusPicture(content), clockLine0, clockLine0 + 8));
}

TEST(DemoProgram, BootsTheDemoDisk) {
    const std::string shot = scratch("program.png");
    std::remove(shot.c_str());
    ProgramRun run = runProgram("--headless --frames 60 " + rom + " --screenshot " + quoted(shot) + " " +
                                quoted(demoFile("System.dsk")) + " " + quoted(demoFile("Work.dsk")));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Demo boot: starting the program in USER mode at 0200 (001000)\n"), std::string::npos)
        << run.output;
    std::string problem;
    Picture picture = readScreenshot(shot, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ProgramContent content;
    content.workLine = workDiskLine();
    // The square moves once a frame from the program's start, whose frame is not fixed here. The
    // match therefore looks for the step count that fits best, up to the 60 frames run, and the
    // picture must then agree in full.
    const ProgramMatch match = matchProgramPicture(picture, content, 60);
    EXPECT_EQ(match.difference.count, 0) << "closest: " << match.steps << " steps, first difference at x "
                                         << match.difference.x << ", line " << match.difference.y;
}

std::string writeScript(const char* name, const std::string& text) {
    const std::string path = scratch(name);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the program opens the file.
    std::ofstream(path) << text;
    return path;
}

TEST(DemoProgram, ScriptedKeysReachTheMatrixRows) {
    const std::string script = writeScript("keys.txt", "# A held from frame 41 on\n41 key down A\n");
    const std::string shot = scratch("keys.png");
    std::remove(shot.c_str());
    ProgramRun run = runProgram("--headless --frames 45 " + rom + " --input " + quoted(script) + " --screenshot " +
                                quoted(shot) + " " + quoted(demoFile("Work.dsk")));
    EXPECT_EQ(run.status, 0) << run.output;
    std::string problem;
    Picture picture = readScreenshot(shot, problem);
    ASSERT_TRUE(problem.empty()) << problem;
    StatusContent content;
    const std::vector<uint8_t> work = readImage(demoFile("Work.dsk"));
    content.sector.assign(work.begin(), work.begin() + 16);
    content.bootLine = "Demo boot: drive 0 has no demo boot header";
    // A puts 03 in row 3. The script never releases it, so the row still shows it when the run
    // ends at frame 45, while the letter is typed once.
    content.keyRows = {0, 0, 0, 03, 0, 0, 0, 0};
    content.typed = "A";
    EXPECT_TRUE(samePicture(picture, statusPicture(content), clockLine0, clockLine0 + 8));
}

TEST(DemoProgram, ABadScriptStopsTheRunWithItsLines) {
    struct Case {
        const char* name;
        std::string script; // empty: no such file
        std::string messages;
    };
    const std::string bad = writeScript("bad.txt", "1 key down A\n2 key sideways A\n3 mouse move 1\n");
    const Case cases[] = {
        {"bad lines", bad,
         bad + ":2: key needs 'down' or 'up'\n" + bad +
             ":3: mouse move needs two whole numbers from -1000000 to 1000000\n"},
        {"a missing file", scratch("no such script"),
         scratch("no such script") + ": cannot read the input script: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = runProgram("--headless --frames 5 " + rom + " --input " + quoted(c.script));
        // Status 2 means the script could not be used; an expect that fails during a run gives 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(c.messages), std::string::npos) << run.output;
        // No greeting in the output shows that the run stopped before the firmware got to print
        // anything.
        EXPECT_EQ(run.output.find("Korvalith demo firmware"), std::string::npos) << run.output;
    }
    std::remove(bad.c_str());
}

// The example of firmware/README.md, run as it stands there: the typed
// line on the screen of the frame it saves, the state beside it, and the
// expect that fails ending the run with status 1 and its line.
TEST(DemoProgram, TheReadmesScriptTypesWaitsAndSaves) {
    std::ifstream readme(std::string(SOURCE_DIR) + "/firmware/README.md");
    std::string line, script;
    bool inExample = false;
    while (std::getline(readme, line)) {
        if (line.rfind("    # Type a line, wait for the boot's line", 0) == 0)
            inExample = true;
        // The example ends at the first line not indented by four spaces, so an empty line ends it
        // too. The script's line numbers count from its opening comment; the ":7:" in the messages
        // below depends on that.
        if (inExample && line.rfind("    ", 0) != 0)
            break;
        if (inExample)
            script += line.substr(4) + "\n";
    }
    // If the README's opening comment is reworded, `script` stays empty; this stops the test with
    // a clear cause.
    ASSERT_NE(script.find("expect \"READY\""), std::string::npos) << script;
    const std::string directory = scratch("readme");
    // Starts from an empty directory. The program runs inside it because the script saves its
    // files under relative names.
    ASSERT_EQ(system(("rm -rf " + quoted(directory) + " && mkdir " + quoted(directory)).c_str()), 0);
    const std::string path = directory + "/session.txt";
    std::ofstream(path) << script;
    ProgramRun run = runProgram("--headless --frames 200 " + rom + " --input " + quoted(path) + " " +
                                    quoted(demoFile("System.dsk")) + " " + quoted(demoFile("Work.dsk")),
                                directory);
    EXPECT_EQ(run.status, 1) << run.output;
    // The wait covers frames 90 to 109, 20 frames with both ends counted, well before the limit of
    // 200, so it is the expect that ends the run.
    EXPECT_NE(run.output.find(path + ":7: \"READY\" did not come within 20 frames (frames 90 to 109)\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Paste: 12 characters\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("State saved to typed.state\n"), std::string::npos) << run.output;
    std::string problem;
    const Picture typed = readScreenshot(directory + "/typed.png", problem);
    ASSERT_TRUE(problem.empty()) << problem;
    ProgramContent content;
    content.workLine = workDiskLine();
    content.typed = "HELLO WORLD";
    EXPECT_EQ(matchProgramPicture(typed, content, 120).difference.count, 0);
    const Picture typing = readScreenshot(directory + "/typing.png", problem);
    ASSERT_TRUE(problem.empty()) << problem;
    // The earlier picture must not match the full line at the step counts tried, which shows that
    // the text arrives over several frames.
    EXPECT_NE(matchProgramPicture(typing, content, 120).difference.count, 0) << "all typed by frame 40";
    std::ifstream state(directory + "/typed.state", std::ios::binary);
    // The header is 16 characters including the newline. A shorter file leaves zero bytes in
    // `magic`, and the comparison fails.
    std::string magic(16, '\0');
    state.read(magic.data(), 16);
    EXPECT_EQ(magic, "Korvalith state\n");

    // Ended before its time, the expect fails too.
    ProgramRun shorter = runProgram("--headless --frames 100 " + rom + " --input " + quoted(path) + " " +
                                        quoted(demoFile("System.dsk")) + " " + quoted(demoFile("Work.dsk")),
                                    directory);
    // Frame 100 lies inside the wait of frames 90 to 109, so the expect is still open when the run
    // ends.
    EXPECT_EQ(shorter.status, 1) << shorter.output;
    EXPECT_NE(shorter.output.find(path + ":7: \"READY\" did not come before the run ended after frame 100\n"),
              std::string::npos)
        << shorter.output;
    // A fatal assertion above returns before this, leaving the directory behind to look at; the
    // next use of the same path clears it first.
    ASSERT_EQ(system(("rm -rf " + quoted(directory)).c_str()), 0);
}

} // namespace

} // namespace korvalith
