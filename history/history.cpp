// The history: recording, the budget, and going back by putting a snapshot
// back and running the recorded calls again.
//
// A replay runs with a hook of its own in the monitor's place (the frames
// ran past the monitor's checks before, and the breakpoints set since must
// not stop them now) on the plain bus slots (the debugger's watching slots
// report to the monitor); the monitor is asked only what it does at a
// frame's end, which is part of the machine's state (its command). Only the
// call that holds the place sought is run boundary by boundary; the others
// run as fast as the machine can.
#include "history/history.h"

#include <algorithm>
#include <bitset>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace korvalith {

namespace {

class ReplayHook final : public MonitorHook {
public:
    explicit ReplayHook(MonitorHook* live) : live_(live) {}

    MonitorWatch watch(const Machine&) const override {
        MonitorWatch w;
        w.boundaries = armed ? watchEveryBoundary : 0;
        return w;
    }
    bool reachedBoundary(Machine& m) override { return armed && boundaryCount(m) == target; }
    void traceBoundary(Machine&) override {}
    bool frameEnded(Machine& m) override { return live_ ? live_->frameEnded(m) : true; }
    void machineReset(Machine& m) override { installBusSlots(m.cpu); }

    bool armed = false;
    uint64_t target = 0;

private:
    MonitorHook* live_;
};

// The replay's set-up, undone when it ends: the hook, the plain slots, the
// muted console.
class ReplayScope {
public:
    ReplayScope(Machine& m, bool ownHook) : m_(m), slots_(m.cpu.slots), wasMuted_(m.console.muted()) {
        for (int drive = 0; drive < 2; ++drive)
            owed_[drive] = m.floppy->unsavedSectors[drive];
        m.console.setMuted(true);
        if (!ownHook)
            return;
        hook_ = new ReplayHook(m.monitor.get());
        live_ = std::move(m.monitor);
        m.monitor.reset(hook_);
        installBusSlots(m.cpu);
    }
    ~ReplayScope() {
        if (hook_) {
            m_.monitor = std::move(live_);
            const bool boundary = m_.cpu.atInstructionBoundary();
            m_.cpu.slots = slots_;
            if (boundary)
                m_.cpu.busOp = m_.cpu.slots.fetch;
        }
        // The frames run again wrote what the files have taken (or still
        // owe) already: the sectors owed are those owed before.
        for (int drive = 0; drive < 2; ++drive)
            m_.floppy->unsavedSectors[drive] = owed_[drive];
        m_.console.setMuted(wasMuted_);
        refreshAttention(m_);
    }
    ReplayScope(const ReplayScope&) = delete;
    ReplayScope& operator=(const ReplayScope&) = delete;

    ReplayHook* hook() { return hook_; }

private:
    Machine& m_;
    BusSlots slots_;
    bool wasMuted_;
    std::bitset<diskSectorCount> owed_[2];
    ReplayHook* hook_ = nullptr;
    std::unique_ptr<MonitorHook> live_;
};

const RecordedCall& callAt(const History& h, uint64_t index) { return h.calls[size_t(index - h.firstCall)]; }

// Whether the call holds the place `count` among the places the monitor
// can stop at: a frame's start and the boundaries after its instructions
// while the budget lasts.
bool callHolds(const RecordedCall& call, uint64_t count) {
    if (call.end == FrameEnd::systemReset)
        return false;
    const bool last = count < call.endCount || (call.end == FrameEnd::monitorStop && count == call.endCount);
    return (call.startsFrame ? count >= call.startCount : count > call.startCount) && last;
}

void takeCheckpoint(History& h, const Machine& m) {
    const Snapshot* previous = h.checkpoints.empty() ? nullptr : &h.checkpoints.back().snapshot;
    Checkpoint c{h.nextCall, boundaryCount(m), h.frames, takeSnapshot(m, previous, h.pages)};
    h.checkpoints.push_back(std::move(c));
}

void keepWithinBudget(History& h) {
    while (h.checkpoints.size() > 1 && historyBytes(h) > h.budgetBytes) {
        h.checkpoints.pop_front();
        while (h.firstCall < h.checkpoints.front().call) {
            h.calls.pop_front();
            ++h.firstCall;
        }
    }
}

uint64_t framesSinceCheckpoint(const History& h) { return h.frames - h.checkpoints.back().frame; }

// The calls from `from` up to (not including) `until`, run whole.
void replayCalls(History& h, Machine& m, uint64_t from, uint64_t until) {
    for (uint64_t i = from; i < until; ++i)
        (void)runFrame(m, callAt(h, i).input);
}

// The latest checkpoint at or before the place.
const Checkpoint* checkpointBefore(const History& h, uint64_t count) {
    const Checkpoint* found = nullptr;
    for (const Checkpoint& c : h.checkpoints)
        if (c.count <= count)
            found = &c;
    return found;
}

// Drops what lay ahead of call `call`.
void forgetFrom(History& h, uint64_t call) {
    while (!h.checkpoints.empty() && h.checkpoints.back().call > call)
        h.checkpoints.pop_back();
    while (h.nextCall > call) {
        h.calls.pop_back();
        --h.nextCall;
    }
}

constexpr char writableDriveText[] =
    "drive %d writes to its image file, and its disk was another there: the file cannot go back with the machine";

// A drive whose writes go to its file must hold the same disk as now.
Status sameWritableDisks(const Snapshot& now, const Machine& m) {
    for (int drive = 0; drive < 2; ++drive) {
        if (m.floppy->keepsWrites[drive] && !sameDiskImage(now, m, drive)) {
            char text[200];
            std::snprintf(text, sizeof text, writableDriveText, drive);
            return failure(text);
        }
    }
    return {};
}

std::string reachFailure(const History& h, const Machine& m) {
    const HistoryReach reach = historyReach(h, m);
    return "the history reaches back " + std::to_string(reach.boundaries) + " instructions, " +
           std::to_string(reach.frames) + " frames";
}

} // namespace

void startHistory(History& h, const Machine& m) {
    h.checkpoints.clear();
    h.calls.clear();
    h.firstCall = h.nextCall = 0;
    h.frames = 0;
    h.resumeInput.reset();
    if (h.budgetBytes > 0)
        takeCheckpoint(h, m);
}

FrameResult runRecordedFrame(History& h, Machine& m, const FrameInput& input) {
    if (!historyKept(h))
        return runFrame(m, input);
    RecordedCall call{input, boundaryCount(m), 0, h.frames, !m.frame.inFrame, FrameEnd::budgetSpent};
    const FrameResult result = runFrame(m, input);
    call.endCount = boundaryCount(m);
    call.end = result.end;
    h.calls.push_back(call);
    ++h.nextCall;
    if (result.end != FrameEnd::monitorStop) {
        ++h.frames;
        if (framesSinceCheckpoint(h) >= h.snapshotInterval)
            takeCheckpoint(h, m);
    }
    keepWithinBudget(h);
    return result;
}

void noteHostChange(History& h, const Machine& m) {
    if (!historyKept(h))
        return;
    takeCheckpoint(h, m);
    keepWithinBudget(h);
}

uint64_t historyBytes(const History& h) {
    return h.pages.bytes + h.checkpoints.size() * (snapshotOverheadBytes + 64) + h.calls.size() * sizeof(RecordedCall);
}

HistoryReach historyReach(const History& h, const Machine& m) {
    HistoryReach reach;
    if (h.checkpoints.empty())
        return reach;
    const Checkpoint& oldest = h.checkpoints.front();
    reach.oldestFrame = oldest.frame;
    reach.oldestCount = oldest.count;
    reach.frames = h.frames - oldest.frame;
    reach.boundaries = boundaryCount(m) - oldest.count;
    return reach;
}

std::string historyReachText(const History& h, const Machine& m) {
    if (!historyKept(h))
        return "No history is kept (--history 0)\n";
    const HistoryReach reach = historyReach(h, m);
    char text[300];
    std::snprintf(text, sizeof text,
                  "The history reaches back %" PRIu64 " frame%s (%.1f s), %" PRIu64
                  " instruction%s; it holds %.1f MiB of its %.0f MiB\n",
                  reach.frames, reach.frames == 1 ? "" : "s", double(reach.frames) / 50.0, reach.boundaries,
                  reach.boundaries == 1 ? "" : "s", double(historyBytes(h)) / 1048576.0,
                  double(h.budgetBytes) / 1048576.0);
    return text;
}

Result<WentBack> goBackToCount(History& h, Machine& m, uint64_t count) {
    if (!historyKept(h))
        return failure("no history is kept");
    if (count > boundaryCount(m))
        return failure("that place is ahead, not behind");
    const Checkpoint* from = checkpointBefore(h, count);
    if (!from)
        return failure(reachFailure(h, m));
    // The place lies in the call after the checkpoint that holds it, or is
    // the checkpoint itself (a stop at the prompt).
    uint64_t holder = from->call;
    const bool atCheckpoint = from->count == count && from->snapshot.frame.inFrame;
    if (!atCheckpoint) {
        while (holder < h.nextCall && !callHolds(callAt(h, holder), count))
            ++holder;
        if (holder == h.nextCall)
            return failure("no place the monitor stops at has that count");
    }
    noteHostChange(h, m); // now, to come back to when it is refused
    from = checkpointBefore(h, count);
    const Snapshot now = h.checkpoints.back().snapshot;
    const uint64_t framesNow = h.frames;
    uint64_t framesThen = from->frame;
    {
        ReplayScope scope(m, true);
        restoreSnapshot(from->snapshot, m);
        if (!atCheckpoint) {
            replayCalls(h, m, from->call, holder);
            const RecordedCall& call = callAt(h, holder);
            framesThen = call.frame;
            scope.hook()->armed = true;
            scope.hook()->target = count;
            const FrameResult result = runFrame(m, call.input);
            if (result.end != FrameEnd::monitorStop || boundaryCount(m) != count) {
                restoreSnapshot(now, m);
                return failure("the run again did not come to the same place");
            }
        }
    }
    if (Status disks = sameWritableDisks(now, m); !disks) {
        restoreSnapshot(now, m);
        return disks.failed();
    }
    if (atCheckpoint) {
        // Back at a stop: the checkpoint's call goes on from here.
        const uint64_t call = from->call;
        h.resumeInput = call < h.nextCall ? std::optional<FrameInput>(callAt(h, call).input) : std::nullopt;
        forgetFrom(h, call);
    } else {
        // As if the call had stopped here at the prompt.
        RecordedCall stopped = callAt(h, holder);
        h.resumeInput = stopped.input;
        forgetFrom(h, holder);
        stopped.end = FrameEnd::monitorStop;
        stopped.endCount = count;
        h.calls.push_back(stopped);
        ++h.nextCall;
    }
    h.frames = framesThen;
    takeCheckpoint(h, m);
    keepWithinBudget(h);
    return WentBack{framesNow - framesThen};
}

Result<WentBack> goBackFrames(History& h, Machine& m, uint64_t frames) {
    if (!historyKept(h))
        return failure("no history is kept");
    if (m.frame.inFrame)
        return failure("the machine is inside a frame");
    if (frames == 0 || frames > h.frames - h.checkpoints.front().frame)
        return failure(reachFailure(h, m));
    const uint64_t target = h.frames - frames;
    // The call that starts the frame after the target's end.
    const Checkpoint* from = nullptr;
    for (const Checkpoint& c : h.checkpoints)
        if (c.frame <= target && !c.snapshot.frame.inFrame)
            from = &c;
    if (!from)
        return failure(reachFailure(h, m));
    uint64_t until = from->call;
    while (until < h.nextCall && callAt(h, until).frame < target)
        ++until;
    while (until < h.nextCall && !callAt(h, until).startsFrame)
        ++until;
    // Only whole frames lie between: a stop at the prompt would have left a
    // checkpoint after it.
    for (uint64_t i = from->call; i < until; ++i)
        if (callAt(h, i).end == FrameEnd::monitorStop)
            return failure("a stop at the prompt lies between");
    const Snapshot* now = framesSinceCheckpoint(h) == 0 && h.checkpoints.back().call == h.nextCall
                              ? &h.checkpoints.back().snapshot
                              : nullptr;
    Snapshot taken;
    if (!now) {
        taken = takeSnapshot(m, &h.checkpoints.back().snapshot, h.pages);
        now = &taken;
    }
    {
        ReplayScope scope(m, true);
        restoreSnapshot(from->snapshot, m);
        replayCalls(h, m, from->call, until);
    }
    if (Status disks = sameWritableDisks(*now, m); !disks) {
        restoreSnapshot(*now, m);
        return disks.failed();
    }
    h.resumeInput.reset();
    forgetFrom(h, until);
    h.frames = target;
    return WentBack{frames};
}

Status replayWatched(History& h, Machine& m, ReplayWatcher& watcher) {
    if (!historyKept(h))
        return failure("no history is kept");
    noteHostChange(h, m);
    const uint64_t now = boundaryCount(m);
    const Snapshot here = h.checkpoints.back().snapshot;
    {
        ReplayScope scope(m, false);
        // The newest stretch first: the search ends with the first that
        // holds a stop.
        bool found = false;
        for (size_t k = h.checkpoints.size() - 1; k-- > 0 && !found;) {
            const Checkpoint& from = h.checkpoints[k];
            const Checkpoint& to = h.checkpoints[k + 1];
            restoreSnapshot(from.snapshot, m);
            for (uint64_t i = from.call; i < to.call; ++i) {
                const RecordedCall& call = callAt(h, i);
                watcher.arm(m);
                FrameResult result = runFrame(m, call.input);
                while (result.end == FrameEnd::monitorStop) {
                    const uint64_t at = boundaryCount(m);
                    if (at > to.count || at >= now)
                        break;
                    watcher.stopped(m, at);
                    found = true;
                    watcher.arm(m);
                    result = runFrame(m, call.input);
                }
                if (result.end == FrameEnd::monitorStop)
                    break;
            }
        }
    }
    restoreSnapshot(here, m);
    return {};
}

} // namespace korvalith
