// The commands the documents show, run as they are written there: the
// manual page's examples, the guide's walk-through (source to disk to the
// console, then into the debugger) and the README's monitor session. The
// programs are the build tree's, on the PATH as an installed copy's are.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/packaging/installed_tree.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

// The lines of a manual page's .EX blocks in its EXAMPLES section, as a
// shell reads them: "\-" is "-", "\e" a backslash, a line ending in a
// backslash goes on on the next.
std::vector<std::string> manualExamples(const fs::path& page) {
    std::ifstream in(page);
    std::vector<std::string> commands;
    std::string line, pending;
    bool inExamples = false, inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0)
            inExamples = line == ".SH EXAMPLES";
        if (!inExamples)
            continue;
        if (line == ".EX" || line == ".EE") {
            inBlock = line == ".EX";
            continue;
        }
        if (!inBlock)
            continue;
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
        if (!pending.empty())
            line.erase(0, line.find_first_not_of(' '));
        if (!line.empty() && line.back() == '\\') {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        commands.push_back(pending + line);
        pending.clear();
    }
    return commands;
}

// The guide's first ```asm block (its file named by its first comment),
// the lines of its first ```sh block that begin with "$ " and those that
// begin with "> " (what is typed at the monitor's prompt), and the lines of
// its first ```text block (what the debugger's half prints).
struct WalkThrough {
    std::string sourceName, source;
    std::vector<std::string> commands;
    std::string typed;
    std::vector<std::string> printed;
};

WalkThrough guideWalkThrough(const fs::path& guide) {
    std::ifstream in(guide);
    WalkThrough walk;
    std::string line, fence;
    bool inside = false;
    int asmBlocks = 0, shBlocks = 0, textBlocks = 0;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            inside = !inside;
            fence = inside ? line.substr(3) : "";
            asmBlocks += fence == "asm";
            shBlocks += fence == "sh";
            textBlocks += fence == "text";
            continue;
        }
        if (fence == "asm" && asmBlocks == 1) {
            if (walk.sourceName.empty() && line.rfind("; ", 0) == 0)
                walk.sourceName = line.substr(2, line.find(':') - 2);
            walk.source += line + "\n";
        } else if (fence == "sh" && shBlocks == 1 && line.rfind("$ ", 0) == 0) {
            walk.commands.push_back(line.substr(2));
        } else if (fence == "sh" && shBlocks == 1 && line.rfind("> ", 0) == 0) {
            walk.typed += line.substr(2) + "\n";
        } else if (fence == "text" && textBlocks == 1) {
            walk.printed.push_back(line);
        }
    }
    return walk;
}

class DocumentedCommands : public ::testing::Test {
protected:
    // The build tree's programs first on the PATH, the user's data folder
    // empty: the demo ROM and disks beside the program are found.
    ProgramRun run(const std::string& command) {
        const std::string bin = fs::path(KORVALITH_BINARY).parent_path().string();
        return runCommand("PATH=" + shellQuoted(bin) + ":\"$PATH\" XDG_DATA_HOME=" +
                              shellQuoted((folder.path / "data").string()) + " " + command,
                          folder.path, 60);
    }
    // `command` on a private X server, with the status `command` itself
    // ended with: xvfb-run's own clean-up after it may fail on its own.
    // Its authority file lies in the scratch folder, so it has no folder
    // of its own to remove. Under the sanitizers the X libraries and D-Bus
    // keep allocations until the process ends, which the leak check would
    // count against the program; the headless runs check our own code.
    ProgramRun runOnPrivateX(const std::string& command) {
        const fs::path status = folder.path / "x_status";
        ProgramRun r = run("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" xvfb-run -a -f " +
                           shellQuoted((folder.path / "Xauthority").string()) + " sh -c " +
                           shellQuoted(command + "; echo $? > " + shellQuoted(status.string())));
        std::ifstream in(status);
        int commandStatus = -1;
        if (!(in >> commandStatus))
            r.err += "(the command under xvfb-run left no status; xvfb-run's was " + std::to_string(r.status) + ")";
        r.status = commandStatus;
        return r;
    }
    ScratchFolder folder{"korvalith_documented_"};
};

// Each of `lines` in `text`, in their order.
void expectLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find("\n" + line + "\n", at == 0 ? 0 : at - 1);
        EXPECT_NE(found, std::string::npos) << "'" << line << "' is not printed where the document shows it:\n"
                                            << text.substr(at == 0 ? 0 : at - 1);
        if (found != std::string::npos)
            at = found + line.size() + 2;
    }
}

TEST_F(DocumentedCommands, TheGuidesWalkThroughRunsAsWritten) {
    const WalkThrough walk = guideWalkThrough(fs::path(DOCS_DIR) / "writing-a-program.md");
    ASSERT_EQ(walk.sourceName, "hello.s");
    ASSERT_EQ(walk.commands.size(), 4u);
    ASSERT_FALSE(walk.printed.empty());
    std::ofstream(folder.path / walk.sourceName) << walk.source;
    // The assembly, the symbols, the run without a window.
    std::string console;
    for (size_t i = 0; i + 1 < walk.commands.size(); ++i) {
        SCOPED_TRACE(walk.commands[i]);
        const ProgramRun r = run(walk.commands[i]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        console += r.out;
    }
    // The symbol file names the labels the debugger's half stops on.
    EXPECT_NE(console.find("100000 START\n"), std::string::npos) << console;
    EXPECT_NE(console.find("100020 LOOP\n"), std::string::npos) << console;
    // The demo firmware booted the disk and the program ran in USER mode.
    EXPECT_NE(console.find("Demo boot: loading 42 bytes at 8000 (100000)\n"
                           "Demo boot: starting the program in USER mode at 8000 (100000)\n"
                           "Hello from USER mode\n"),
              std::string::npos)
        << console;
    EXPECT_TRUE(fs::exists(folder.path / "hello.dsk"));

    // The debugger's half: the window on a private X server, the lines
    // typed at the prompt as its input (piped, each is shown after the
    // prompt as a terminal shows it typed).
    const std::string debugger = walk.commands.back();
    ASSERT_NE(debugger.find("--monitor"), std::string::npos) << debugger;
    std::ofstream(folder.path / "typed.txt") << walk.typed;
    const ProgramRun r = runOnPrivateX(debugger + " < typed.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    expectLinesInOrder(r.out, walk.printed);
}

// The README's piped session on the demo firmware: its commands.txt, run
// as the README says, prints what the README shows between the dumps.
TEST_F(DocumentedCommands, TheReadmesMonitorSessionRunsAsWritten) {
    std::ifstream in(fs::path(DOCS_DIR).parent_path() / "README.md");
    std::vector<std::string> commands, printed;
    std::string line, command;
    int block = 0; // 1: in the commands, 2: in what they print
    while (std::getline(in, line)) {
        if (line.find("`commands.txt` holds") != std::string::npos)
            block = 1;
        else if (line.find("korvalith --headless --monitor < commands.txt`") != std::string::npos) {
            command = "korvalith --headless --monitor < commands.txt";
            block = 2;
        } else if (line.rfind("    ", 0) == 0 && block > 0)
            (block == 1 ? commands : printed).push_back(line.substr(4));
        else if (!line.empty() && block == 2 && !printed.empty())
            break;
    }
    ASSERT_FALSE(commands.empty());
    ASSERT_FALSE(printed.empty());
    ASSERT_FALSE(command.empty());
    std::string text;
    for (const std::string& c : commands)
        text += c + "\n";
    std::ofstream(folder.path / "commands.txt") << text;
    const ProgramRun r = run(command);
    EXPECT_EQ(r.status, 0) << r.err;
    expectLinesInOrder(r.out, printed);
}

TEST_F(DocumentedCommands, TheManualPagesExamplesRunAsWritten) {
    const std::vector<std::string> examples = manualExamples(fs::path(PACKAGING_DIR) / "korvalith.1");
    ASSERT_EQ(examples.size(), 6u) << "the test knows each example; a new one needs its files here";
    // What the examples name: disks, a script of keys, monitor commands, a source.
    fs::copy_file(fs::path(DEMO_FILES_DIR) / "System.dsk", folder.path / "mysystem.dsk");
    fs::copy_file(fs::path(DEMO_FILES_DIR) / "Work.dsk", folder.path / "mywork.dsk");
    std::ofstream(folder.path / "keys.txt") << "50 key down A\n52 key up A\n";
    std::ofstream(folder.path / "commands.txt") << "f 0\nf 0\nq\n";
    std::ofstream(folder.path / "hello.s") << "  .org 0100000\nstart: mov #'H, @#161060\nloop: br loop\n";
    std::ofstream(folder.path / "debug.txt") << "b loop\ng\nt\nq\n";

    struct Row {
        const char* command;
        std::string expected; // in the output
    };
    const Row rows[] = {
        // The window: on a private X server, ended by SIGTERM after a while.
        {"korvalith", "Display pacing: "},
        {"korvalith --headless --frames 120 --input keys.txt --screenshot shot.png mysystem.dsk mywork.dsk",
         "Open Disk Image: " + (folder.path / "mysystem.dsk").string() + "\n"},
        {"korvalith --headless --monitor < commands.txt", "> q\n"},
        {"pdp11asm hello.s --disk hello.dsk", ""},
        {"korvalith --headless --frames 50 hello.dsk",
         "Demo boot: starting the program in USER mode at 8000 (100000)\nH"},
        // The program's H leaves the line open: the stop starts a line of its own.
        {"korvalith --headless --monitor --symbols hello.sym hello.dsk < debug.txt",
         "USER mode at 8000 (100000)\nH\nBreakpoint at u:8006 (100006) LOOP\nHALT MMU: "},
    };
    ASSERT_EQ(examples[0], rows[0].command);
    for (size_t i = 1; i < examples.size(); ++i) {
        SCOPED_TRACE(examples[i]);
        ASSERT_EQ(examples[i], rows[i].command);
        const ProgramRun r = run(examples[i]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(rows[i].expected), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::exists(folder.path / "shot.png"));
    const ProgramRun window = runOnPrivateX("timeout --preserve-status -s TERM 4 " + examples[0]);
    EXPECT_EQ(window.status, 143) << "the window ran until the signal ended it: " << window.err;
    EXPECT_NE(window.out.find(rows[0].expected), std::string::npos) << window.out;
}

} // namespace

} // namespace korvalith
