/*
 * Derives how many instructions a loop ROM has executed from the registers it stands at, instead
 * of tallying them while it runs. Two entry points obtain a machine state, one by running frames
 * and one by loading a saved state, and both hand it to countAt for the conversion. The third
 * single-steps the same ROM and compares the derived count with its own at every stop, which
 * supports trusting the other two.
 */
#include "bench/simh/korvalith_count.h"

#include <cstdio>
#include <memory>

#include "debug/monitor.h"
#include "machine/machine.h"
#include "host/host_state_file.h"
#include "storage/save_state.h"

namespace korvalith {

namespace {

std::unique_ptr<Machine> startedMachine(const LoopProgram& program, FILE* console, std::string& error) {
    std::unique_ptr<Machine> m = createMachine(console);
    if (!m) {
        error = "cannot allocate the machine";
        return nullptr;
    }
    if (const Status started = startMachine(*m, program.romPath); !started) {
        error = started.error();
        return nullptr;
    }
    attachMonitor(*m); // as the program starts it: its 'r' runs to the first stop
    return m;
}

// The braces fill LoopState by position, so the order must follow its fields: pc from register 7,
// then r0, then r5.
LoopState stateOf(const Machine& m) { return {m.cpu.r[7], m.cpu.r[0], m.cpu.r[5]}; }

std::string octal(unsigned value) {
    // Sixteen characters hold the 11 octal digits of a 32-bit value and the terminator; 8 prints
    // as 000010.
    char text[16];
    std::snprintf(text, sizeof text, "%06o", value);
    return text;
}

// `when` says after what, for the message.
KorvalithCount countAt(const LoopProgram& program, const Machine& m, const std::string& when) {
    KorvalithCount count;
    LoopState state = stateOf(m);
    std::optional<uint64_t> executed = instructionsExecuted(program, program.passes(), state);
    // A loop already at its end address is refused even if a count could be derived, and the
    // message hints at running fewer frames. The instruction count stays 0 on either error.
    if (!executed || state.pc == program.done)
        count.error = program.name + " loop: " + when + " korvalith stands at pc " + octal(state.pc) + ", " +
                      (executed ? "at the halt (fewer frames)" : "outside the loop");
    else
        count.instructions = *executed;
    return count;
}

} // namespace

KorvalithCount countKorvalithRun(const LoopProgram& program, uint32_t frames) {
    NullConsole console;
    KorvalithCount count;
    std::unique_ptr<Machine> m = startedMachine(program, console.file, count.error);
    if (!m)
        return count;
    const FrameInput input;
    // Calls that end in a monitor stop are not counted: 3 frames with one stop take 4 calls.
    for (uint32_t i = 0; i < frames;)
        if (runFrame(*m, input).end != FrameEnd::monitorStop)
            ++i;
    return countAt(program, *m, "after " + std::to_string(frames) + " frames");
}

KorvalithCount countSavedState(const LoopProgram& program, const std::string& statePath) {
    NullConsole console;
    KorvalithCount count;
    std::unique_ptr<Machine> m = startedMachine(program, console.file, count.error);
    if (!m)
        return count;
    HostStateFields host;
    // The machine is started with the loop's ROM first, then the saved state is loaded into it; no
    // frame runs before the count is read.
    const Status load = loadState(*m, statePath, host);
    if (!load) {
        count.error = statePath + ": " + load.error();
        return count;
    }
    return countAt(program, *m, "in the state it saved,");
}

std::string checkCountByStepping(const LoopProgram& program, uint64_t instructions) {
    NullConsole console;
    std::string error;
    std::unique_ptr<Machine> m = startedMachine(program, console.file, error);
    if (!m)
        return error;
    // Each frame stops once before its first instruction, then after every
    // instruction but the one that spends its budget.
    uint64_t stepped = 0;
    bool frameStart = true;
    // Both flags start true so that the very first stop, before any instruction, is not counted.
    // With 3 instructions to a frame, the stops read 0, 1 and 2, the frame ends without a stop,
    // and the next frame's opening stop reads 3.
    bool stoppedLast = true;
    while (stepped < instructions) {
        m->command.monitorCommand = '\n';
        const bool wasFrameStart = frameStart;
        FrameResult result = runFrame(*m, {});
        frameStart = result.end != FrameEnd::monitorStop;
        if (frameStart) {
            stoppedLast = false;
            continue;
        }
        // An opening stop counts only when the previous frame ended without one, since it then
        // stands for the instruction that spent the budget.
        if (!wasFrameStart || !stoppedLast)
            ++stepped;
        stoppedLast = true;
        LoopState state = stateOf(*m);
        std::optional<uint64_t> executed = instructionsExecuted(program, program.passes(), state);
        // An empty result differs from every number, so a pc outside the loop also ends the check
        // here.
        if (executed != stepped)
            return program.name + " loop: after " + std::to_string(stepped) + " instructions at pc " + octal(state.pc) +
                   " (r0 " + octal(state.r0) + ", r5 " + octal(state.r5) + ") the count reads " +
                   (executed ? std::to_string(*executed) : std::string("nothing"));
    }
    return {};
}

} // namespace korvalith
