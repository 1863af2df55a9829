// The machine's one way to the console monitor that watches it
// (debug/monitor.h): the step loop asks the hook what its boundaries must
// do and calls it at those boundaries, at the end of a frame and at Reset;
// the machine knows nothing else of the monitor or its debugger.
//
// The monitor's command is the machine's own: Reset sets it, and a saved
// state carries it, whether a monitor watches or not.
#pragma once

#include <cstdint>

namespace korvalith {

struct Machine;

struct MonitorCommand {
    char monitorCommand = 'r';
    uint32_t monitorAddress = 1;    // stop address, new PC or listing start
    uint32_t monitorEndAddress = 0; // last address of a listing
};

// The command as a saved state carries it: a running command ('r' to its
// address, 'e' to the next RTS, 'f' to the frame's end) as it is, so the
// loaded state runs on as the saved machine ran; any other (a file
// command, m, d or l, or one whose stop has come: j, v, a plain Enter) is a
// plain stop at the prompt, so that loading a state writes no file and
// moves no register. Taken at the save and again at the load, for states
// written before.
constexpr MonitorCommand carriedCommand(MonitorCommand command) {
    if (command.monitorCommand != 'r' && command.monitorCommand != 'e' && command.monitorCommand != 'f')
        command.monitorCommand = 0;
    return command;
}

// The fields a saved state holds, in its order. `a` is the state's reader
// or writer (storage/state_fields.h); `C` is the record, const for a save.
template <class A, class C>
void monitorCommandFields(A& a, C& command) {
    a.character(command.monitorCommand);
    a.u32(command.monitorAddress);
    a.u32(command.monitorEndAddress);
}

// Beyond the command's own test, a boundary whose pc is `stopPc` is checked
// (above 0177777: none is).
constexpr uint32_t noMonitorStop = 0200000;

// What the step loop's boundaries must do for the monitor now. Two words,
// so that the record comes back in one register: a record of bytes would be
// put together in memory and read back whole, a wait at every boundary the
// monitor checks.
constexpr uint32_t watchEveryBoundary = 1; // the whole check at every boundary
constexpr uint32_t watchTrace = 2;         // every boundary traced before its instruction
struct MonitorWatch {
    uint32_t boundaries = 0;         // watchEveryBoundary, watchTrace
    uint32_t stopPc = noMonitorStop; // else only the boundary at this pc is checked
};

class MonitorHook {
public:
    virtual ~MonitorHook() = default;

    // Read whenever the step loop derives its attention anew.
    virtual MonitorWatch watch(const Machine& machine) const = 0;
    // At a boundary the watch names: whether the machine stops at the
    // prompt here.
    virtual bool reachedBoundary(Machine& machine) = 0;
    // Before the instruction of a traced boundary.
    virtual void traceBoundary(Machine& machine) = 0;
    // A frame ran to its budget: whether its picture is presented.
    virtual bool frameEnded(Machine& machine) = 0;
    // The machine was reset (the command is 'r' again).
    virtual void machineReset(Machine& machine) = 0;
};

} // namespace korvalith
