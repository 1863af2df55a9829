// The history of a session: what lets it go back in time. It keeps
//   - a snapshot (history/snapshot.h) every few frames, at the frame's end,
//     and one wherever the host changed the machine between two runFrame
//     calls (the monitor's prompt, a dropped disk, a loaded state);
//   - the host's input of every runFrame call since the oldest snapshot,
//     with the boundary count (history/snapshot.h) where the call began
//     and ended.
// The machine is deterministic, so any earlier place is reached again by
// putting back the snapshot before it and giving the recorded calls again:
// the state there is exactly the one the session had (the processor, the
// memory, the devices, the budget within the frame).
//
// Everything is held in memory within a budget; past it the oldest
// snapshots and their calls are let go. Going back writes no file and takes
// none away: the frames run again print nothing (the console is muted) and
// keep no disk write, and a drive that writes to its image file refuses to
// go back to a place where its image was another (the file cannot follow
// the machine back).
//
// After going back, what lay ahead is let go: the session goes on from
// there, and the calls after it are recorded anew.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/result.h"
#include "history/snapshot.h"
#include "machine/machine.h"

namespace korvalith {

// 256 MiB: at the demo's pace some minutes of frames (the closing figures
// are in the benchmark, bench/history).
constexpr uint64_t defaultHistoryBudget = uint64_t(256) << 20;
// A snapshot every this many frames; going back to a frame between two
// runs at most this many frames less one again.
constexpr uint32_t defaultSnapshotInterval = 4;

// One runFrame call as the session made it.
struct RecordedCall {
    FrameInput input;
    uint64_t startCount = 0; // boundaryCount when it was called
    uint64_t endCount = 0;   // and when it returned
    uint64_t frame = 0;      // frames ended before it
    bool startsFrame = false;
    FrameEnd end = FrameEnd::budgetSpent;
};

struct Checkpoint {
    uint64_t call = 0;  // the call that follows it
    uint64_t count = 0; // boundaryCount
    uint64_t frame = 0; // frames ended before it
    Snapshot snapshot;
};

struct History {
    uint64_t budgetBytes = defaultHistoryBudget; // 0: no history is kept
    uint32_t snapshotInterval = defaultSnapshotInterval;
    std::deque<Checkpoint> checkpoints; // oldest first; never empty once started
    std::deque<RecordedCall> calls;     // from the oldest checkpoint's call on
    uint64_t firstCall = 0;             // the index of calls.front()
    uint64_t nextCall = 0;              // the index the next call gets
    uint64_t frames = 0;                // frames ended so far
    PageTally pages;
    // After going back into a frame: the input its rest is to run with (the
    // mouse it had), for the host's next runFrame.
    std::optional<FrameInput> resumeInput;
};

inline bool historyKept(const History& history) { return history.budgetBytes > 0 && !history.checkpoints.empty(); }

// Forgets everything and takes the first snapshot of the machine as it is.
// Nothing is kept when the budget is 0.
void startHistory(History& history, const Machine& machine);

// runFrame, recorded (a snapshot when one is due at the frame's end).
FrameResult runRecordedFrame(History& history, Machine& machine, const FrameInput& input);

// The host changed the machine between two calls: a snapshot of it now.
void noteHostChange(History& history, const Machine& machine);

// The bytes the history holds: its pages, its snapshots and its calls.
uint64_t historyBytes(const History& history);

// How far back the history reaches.
struct HistoryReach {
    uint64_t frames = 0;      // frames from the oldest snapshot to now
    uint64_t boundaries = 0;  // boundaries from the oldest snapshot to now
    uint64_t oldestFrame = 0; // frames ended before the oldest snapshot
    uint64_t oldestCount = 0; // boundaryCount of the oldest place it reaches
};
HistoryReach historyReach(const History& history, const Machine& machine);

// "The history reaches back N frames (S s at 50 frames a second), M
// instructions; it holds B MiB of its budget of T MiB" and a line feed.
std::string historyReachText(const History& history, const Machine& machine);

// What going back did: how many frames back it landed, for the host's
// emulated clock.
struct WentBack {
    uint64_t frames = 0;
};

// Back to the boundary whose boundaryCount is `count` (a place the monitor
// can stop at: the start of a frame, or the boundary after an instruction),
// no later than now. Refused with the reason, the machine as it was, when
// the history does not reach that far or a writable drive's image differs
// there.
Result<WentBack> goBackToCount(History& history, Machine& machine, uint64_t count);

// Back to the end of the frame `frames` frames before the last one ended
// (1: the picture before the one shown). The machine must stand between
// frames.
Result<WentBack> goBackFrames(History& history, Machine& machine, uint64_t frames);

// What a replay shows to a watcher that wants to see the stops of the
// machine's own monitor on the way (the debugger's search for the last
// breakpoint or watchpoint hit): the monitor stays on, and the watcher
// arms it before every call and is told of each place it stopped.
class ReplayWatcher {
public:
    // Before each runFrame of the replay.
    virtual void arm(Machine& machine) = 0;
    // The monitor stopped at this boundary.
    virtual void stopped(Machine& machine, uint64_t count) = 0;

protected:
    ~ReplayWatcher() = default;
};

// Runs the recorded calls again, the machine's own monitor watching (the
// console muted), each place it stops told to `watcher`, and puts the
// machine back as it is now. The stretches between snapshots are run from
// the newest back, and the search ends after the first that holds a stop;
// within it the watcher sees the stops in the order of the run. Refused
// when no history is kept.
Status replayWatched(History& history, Machine& machine, ReplayWatcher& watcher);

} // namespace korvalith
