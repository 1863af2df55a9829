// The demo firmware and disks as built, run on the machine for a number of
// frames. The picture the video generator makes of the machine's memory is
// compared pixel for pixel with a picture drawn here from the firmware's
// design: its layout, its palette, its character set (font8x8.txt) and its
// texts. Nothing here asks the video code how a colour or a mode looks.
#include "firmware/demo_disk.h"
#include "base/font_file.h"
#include "host/input_script.h"
#include "tests/support/recording_front_end.h"
#include "tools/assembler.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "video/video_generator.h"
#include "tests/firmware/demo_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace korvalith {

namespace {

constexpr int screenWidth = 832;
constexpr int screenHeight = 300;
using Picture = std::vector<uint32_t>;

// --- The machine -----------------------------------------------------------

class DemoMachine {
public:
    DemoMachine(const std::string& systemImage, const std::string& workImage) {
        machine = createMachine(nullptr);
        romLoaded = loadRom(machine->memory->rom, romBytes, demoFile("PK11.rom")).ok();
        loadDiskImage(machine->floppy->diskImages[0], systemImage.c_str(), machine->console);
        loadDiskImage(machine->floppy->diskImages[1], workImage.c_str(), machine->console);
        resetMachine(*machine);
        loop = std::make_unique<HostLoop>(HostLoop{*machine, state, frontEnd, monitor});
        loop->localTime = [] { return fixedTime; };
    }

    // Runs up to frame `last` (frames count from 1), applying the script's
    // events of each frame before it.
    void runTo(uint64_t last, InputScript* script = nullptr) {
        while (frame < last) {
            ++frame;
            if (script)
                applyInputEvents(*script, frame, state);
            runHostFrame(*loop);
        }
    }

    Picture picture() const { return machinePicture(*machine); }

    std::string output() {
        seen += machine->console.take();
        return seen;
    }

    bool romLoaded = false;
    HostState state;
    std::unique_ptr<Machine> machine;
    uint64_t frame = 0;

private:
    RecordingFrontEnd frontEnd;
    MonitorConsole monitor; // the monitor stays off
    std::unique_ptr<HostLoop> loop;
    std::string seen;
};

std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& image) { return {image.begin(), image.begin() + 16}; }

std::string writeImage(const char* name, const std::vector<uint8_t>& image) {
    std::string path = ::testing::TempDir() + "/demo_screen_" + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return path;
}

// Frames enough for the firmware to clear the memory, build its screen and
// read the disk.
constexpr uint64_t settled = 40;

TEST(DemoFirmware, TheBuiltFilesAreThere) {
    ASSERT_TRUE(font().ok()) << font().errors[0];
    EXPECT_EQ(readImage(demoFile("PK11.rom")).size(), 16384u);
    EXPECT_EQ(readImage(demoFile("System.dsk")).size(), demoDiskBytes);
    EXPECT_EQ(readImage(demoFile("Work.dsk")).size(), demoDiskBytes);
}

// Disks that the firmware must not boot: it keeps its status screen, says
// why on the console and on the screen, and idles in USER mode.
TEST(DemoFirmware, StaysOnItsStatusScreenWithoutABootableDisk) {
    std::vector<uint8_t> system = readImage(demoFile("System.dsk"));
    std::vector<uint8_t> oddLoad = system;
    oddLoad[010] = 01; // load address 01001
    std::vector<uint8_t> badSum = system;
    badSum[512 + 40] ^= 0x10;
    struct Case {
        const char* name;
        std::string image;
        const char* line;
    };
    const Case cases[] = {
        {"no boot header (the work disk)", demoFile("Work.dsk"), "Demo boot: drive 0 has no demo boot header"},
        {"an odd load address", writeImage("odd_load.dsk", oddLoad), "Demo boot: the demo boot header is not valid"},
        {"a damaged program", writeImage("bad_sum.dsk", badSum), "Demo boot: the demo program's checksum is wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoMachine demo(c.image, demoFile("Work.dsk"));
        ASSERT_TRUE(demo.romLoaded);
        demo.runTo(settled);
        StatusContent content;
        content.sector = firstBytes(readImage(c.image));
        content.bootLine = c.line;
        EXPECT_TRUE(samePicture(demo.picture(), statusPicture(content)));
        const std::string output = demo.output();
        EXPECT_NE(output.find("Korvalith demo firmware 1.0\n"), std::string::npos) << output;
        EXPECT_NE(output.find(std::string(c.line) + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("starting the program"), std::string::npos) << output;
        EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
        // Between interrupts it waits in USER mode, in its two-word loop.
        const Cpu& cpu = demo.machine->cpu;
        EXPECT_EQ(cpu.psw & pswHalt, 0);
        EXPECT_TRUE(cpu.r[7] == 01000 || cpu.r[7] == 01002) << std::oct << cpu.r[7];
    }
    std::remove(cases[1].image.c_str());
    std::remove(cases[2].image.c_str());
}

TEST(DemoFirmware, ScriptedKeysShowInTheMatrixRowsAndAreTyped) {
    // H and Shift pressed in one frame reach the matrix one a frame, in
    // that order; their releases together.
    InputScript script = parseInputScript("41 key down A\n43 key up A\n"
                                          "45 key down H\n45 key down LeftShift\n48 key up H\n48 key up LeftShift\n"
                                          "50 key down 1\n52 key up 1\n",
                                          "keys");
    ASSERT_TRUE(script.ok()) << script.errors[0];
    DemoMachine demo(demoFile("Work.dsk"), demoFile("Work.dsk"));
    StatusContent content;
    content.sector = firstBytes(readImage(demoFile("Work.dsk")));
    content.bootLine = "Demo boot: drive 0 has no demo boot header";
    struct Step {
        uint64_t frame;
        std::array<uint8_t, 8> rows;
        const char* typed;
    };
    const Step steps[] = {
        {settled, {}, ""}, {42, {0, 0, 0, 03, 0, 0, 0, 0}, "A"},
        {44, {}, "A"},     {47, {0, 0, 0, 0, 0100, 0, 040, 0}, "AH"}, // Shift adds its own bit in row 4
        {49, {}, "AH"},    {51, {0, 02, 0, 0, 0, 0, 0, 0}, "AH1"},
        {53, {}, "AH1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("frame " + std::to_string(step.frame));
        demo.runTo(step.frame, &script);
        content.keyRows = step.rows;
        content.typed = step.typed;
        EXPECT_TRUE(samePicture(demo.picture(), statusPicture(content)));
    }
}

// Keys typed faster than the frames, all within frame 41 (as a program
// that types for the user does), reach the firmware one a frame, each
// press and release seen, so every letter is typed, in order, twice where
// it was typed twice.
TEST(DemoFirmware, KeysTypedWithinOneFrameAreAllTyped) {
    const std::string text = "QUICKBROWNFOXBOOKKEEPER";
    std::string lines;
    for (char c : text)
        lines += std::string("41 key down ") + c + "\n41 key up " + c + "\n";
    InputScript script = parseInputScript(lines, "typing");
    ASSERT_TRUE(script.ok()) << script.errors[0];
    DemoMachine demo(demoFile("Work.dsk"), demoFile("Work.dsk"));
    demo.runTo(41 + 2 * text.size() + 2, &script);
    StatusContent content;
    content.sector = firstBytes(readImage(demoFile("Work.dsk")));
    content.bootLine = "Demo boot: drive 0 has no demo boot header";
    content.typed = text;
    EXPECT_TRUE(samePicture(demo.picture(), statusPicture(content)));
}

TEST(DemoFirmware, MousePointerFollowsTheReportsWhileTrapped) {
    // Motion before the trap never counts; after it, three moves of one
    // unit give three reports of one step (two pixels each), and a held
    // left button clears bit 5 of PPIA.
    InputScript script = parseInputScript("41 mouse move 50 50\n"
                                          "44 mouse trap\n45 mouse move 1 0\n46 mouse move 1 0\n47 mouse move 1 0\n"
                                          "52 mouse down left\n",
                                          "mouse");
    ASSERT_TRUE(script.ok()) << script.errors[0];
    DemoMachine demo(demoFile("Work.dsk"), demoFile("Work.dsk"));
    StatusContent content;
    content.sector = firstBytes(readImage(demoFile("Work.dsk")));
    content.bootLine = "Demo boot: drive 0 has no demo boot header";
    demo.runTo(43, &script);
    EXPECT_TRUE(samePicture(demo.picture(), statusPicture(content)));
    demo.runTo(55, &script);
    content.pointerX = 410;
    content.buttons = 0100;
    EXPECT_TRUE(samePicture(demo.picture(), statusPicture(content)));
}

TEST(DemoFirmware, BootsTheDemoProgramInUserModeAndServesIt) {
    InputScript script = parseInputScript("60 key down H\n62 key up H\n64 key down I\n66 key up I\n", "typing");
    ASSERT_TRUE(script.ok()) << script.errors[0];
    DemoMachine demo(demoFile("System.dsk"), demoFile("Work.dsk"));
    demo.runTo(70, &script);
    const std::string output = demo.output();
    // The size in decimal, the address as the prompt reads it, with its octal.
    EXPECT_NE(output.find(" bytes at 0200 (001000)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Demo boot: starting the program in USER mode at 0200 (001000)\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("Demo program: first request, from USER mode\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;

    ProgramContent content;
    content.workLine = workDiskLine();
    content.typed = "HI";
    // The square moves once a frame from when the program started: find
    // the step count that explains the whole picture.
    const ProgramMatch match = matchProgramPicture(demo.picture(), content, 70);
    EXPECT_EQ(match.difference.count, 0) << "closest: " << match.steps << " steps, first difference at x "
                                         << match.difference.x << ", line " << match.difference.y;
    const int bestSteps = match.steps;
    // Ten frames on, the square has moved ten steps further.
    demo.runTo(80, &script);
    content.steps = bestSteps + 10;
    EXPECT_TRUE(samePicture(demo.picture(), programPicture(content)));
    // Where the frames end: in the firmware (HALT mode) serving a request,
    // or in the program itself, and there always in USER mode.
    const uint16_t programEnd =
        uint16_t(01000 + readImage(demoFile("System.dsk"))[012] + (readImage(demoFile("System.dsk"))[013] << 8));
    int userEnds = 0, haltEnds = 0;
    for (uint64_t frame = 81; frame <= 120; ++frame) {
        demo.runTo(frame, &script);
        const Cpu& cpu = demo.machine->cpu;
        if (cpu.psw & pswHalt) {
            ++haltEnds;
        } else {
            ++userEnds;
            EXPECT_TRUE(cpu.r[7] >= 01000 && cpu.r[7] < programEnd) << std::oct << cpu.r[7];
        }
    }
    EXPECT_GT(userEnds, 0);
    EXPECT_GT(haltEnds, 0);
}

TEST(DemoFirmware, StartsAfreshAfterASystemReset) {
    // Both Ctrl keys reset the machine in the middle of the program's
    // requests; memory and the page registers survive, the firmware
    // starts over, boots the disk again and the program begins anew.
    InputScript script = parseInputScript("60 key down H\n62 key up H\n"
                                          "75 key down LeftCtrl\n75 key down RightCtrl\n"
                                          "77 key up LeftCtrl\n77 key up RightCtrl\n",
                                          "reset");
    ASSERT_TRUE(script.ok()) << script.errors[0];
    DemoMachine demo(demoFile("System.dsk"), demoFile("Work.dsk"));
    demo.runTo(140, &script);
    const std::string output = demo.output();
    auto count = [&](const std::string& text) {
        int n = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("System Reset...\n"), 1) << output;
    EXPECT_EQ(count("Korvalith demo firmware 1.0\n"), 2) << output;
    EXPECT_EQ(count("Demo boot: starting the program in USER mode at 0200 (001000)\n"), 2) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    ProgramContent content;
    content.workLine = workDiskLine();
    const ProgramMatch match = matchProgramPicture(demo.picture(), content, 140);
    EXPECT_EQ(match.difference.count, 0) << "closest: " << match.steps << " steps, first difference at x "
                                         << match.difference.x << ", line " << match.difference.y;
}

// A program that asks the wrong things: requests out of range are left
// alone, a text stops at the end of its row and at the end of memory, and a
// good request after them is still served.
TEST(DemoFirmware, RefusesRequestsOutOfRange) {
    const char* source = R"(
        . = 1000
start:  mov     #1000, sp
        mov     #"AB, @#157770          ; a text without its end at the top
        mov     #"CD, @#157772
        mov     #"EF, @#157774
        mov     #"GH, @#157776
        mov     #b.row, @#170100
        mov     #b.long, @#170100
        mov     #b.end, @#170100
        mov     #b.drv, @#170100
        mov     #b.sec, @#170100
        mov     #b.odd, @#170100
        mov     #b.high, @#170100
        mov     #b.fn9, @#170100
        mov     #b.fn0, @#170100
        mov     #b.clr, @#170100
        mov     #b.good, @#170100
        mov     #b.done, @#170100
1$:     br      1$
b.row:  .word   1, 16., 0, t.never
b.long: .word   1, 2, 90., t.long
b.end:  .word   1, 3, 0, 157770
b.drv:  .word   4, 2, 0, buf
b.sec:  .word   4, 1, 1600., buf
b.odd:  .word   4, 1, 0, buf+1
b.high: .word   4, 1, 0, 157002          ; its end would pass 0160000
b.fn9:  .word   9., 1, 2, 3
b.fn0:  .word   0
b.clr:  .word   5, 16.
b.good: .word   4, 1, 0, buf2
b.done: .word   1, 4, 0, t.done
t.never: .asciz "never"
t.done: .asciz  "done"
t.long: .ascii  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        .asciz  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
        .even
buf:    .blkb   512.
buf2:   .blkb   512.
)";
    AssemblyResult assembled = assemble(source, AssemblyOptions{"hostile", 01000, std::nullopt, 0, false});
    ASSERT_TRUE(assembled.ok()) << assembled.errorText();
    BootProgram program{assembled.image, 01000, 01000};
    ASSERT_EQ(checkBootProgram(program), "");
    const std::string disk = writeImage("hostile.dsk", systemDiskImage(program));
    DemoMachine demo(disk, demoFile("Work.dsk"));
    std::remove(disk.c_str()); // the drive holds its own copy
    demo.runTo(60);
    const std::string output = demo.output();
    EXPECT_NE(output.find("Demo program: first request, from USER mode\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;

    std::array<std::string, 16> text;
    text[2] = std::string(90, ' ') + std::string(12, 'x');
    text[3] = "ABCDEFGH";
    text[4] = "done";
    EXPECT_TRUE(samePicture(demo.picture(), programScreenPicture(text, std::vector<uint8_t>(128 * 102, 0))));

    const uint8_t* user = demo.machine->memory->ram + 0200000;
    auto userWord = [&](uint16_t address) { return uint16_t(user[address] | user[address + 1] << 8); };
    EXPECT_EQ(userWord(*assembled.symbol("b.long") + 4), 102); // the column after the text
    const uint16_t buf = *assembled.symbol("buf"), buf2 = *assembled.symbol("buf2");
    const std::vector<uint8_t> work = readImage(demoFile("Work.dsk"));
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(user[buf + i], 0) << "refused reads left buf alone, byte " << i;
        ASSERT_EQ(user[buf2 + i], work[i]) << "the good read, byte " << i;
    }
    // Up to the program's own text at 0157770.
    for (int i = 0157002; i < 0157770; ++i)
        ASSERT_EQ(user[i], 0) << "no read across the I/O page, byte " << std::oct << i;
}

} // namespace

} // namespace korvalith
