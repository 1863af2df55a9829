// Going back at the prompt. Every command lands on a place the monitor can
// stop at, and the prompt shows the machine there as at any stop.
#include "debug/step_back.h"

#include <cinttypes>
#include <optional>

#include "debug/debugger_words.h"
#include "debug/monitor.h"
#include "history/history.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

// Each command turns its words into a boundary count and hands it to goBack, which moves the
// machine there and prints the result. 'p' subtracts from the present count, 'a' replays the
// history with a LastStop watching, and 'h' searches the recorded calls from the newest back. The
// words are checked first, then historyOf, so a wrong command gets its usage line even without a
// history. Every path returns DebuggerAction::stay.
constexpr char noHistoryText[] = "This session keeps no history (--history 0): nothing to go back to\n";
constexpr char cantGoBackText[] = "Can't go back: %s\n";
constexpr char wentBackText[] = "Back %" PRIu64 " instruction%s, %" PRIu64 " frame%s\n";
constexpr char noEarlierStopText[] = "No breakpoint or watchpoint stops the machine in the history before this place\n";

// A null return means the user has already been told, so callers just stay at the prompt.
History* historyOf(Machine& m) {
    History* h = monitorOf(m).history;
    if (!h || !historyKept(*h)) {
        m.console.write(noHistoryText);
        return nullptr;
    }
    return h;
}

DebuggerAction usage(Machine& m, const char* text, const char* error = nullptr) {
    if (error)
        m.console.print("%s; ", error);
    m.console.print("usage: %s\n", text);
    return DebuggerAction::stay;
}

DebuggerAction goBack(Machine& m, History& h, uint64_t count) {
    // Read before the move, since afterwards the machine's own count is the target. From 1000 to
    // 990 prints "Back 10 instructions". The difference is unsigned, so `count` must not exceed
    // `from`.
    const uint64_t from = boundaryCount(m);
    const Result<WentBack> went = goBackToCount(h, m, count);
    if (!went) {
        m.console.print(cantGoBackText, went.error().c_str());
        m.console.write(historyReachText(h, m));
        return DebuggerAction::stay;
    }
    m.console.print(wentBackText, from - count, from - count == 1 ? "" : "s", went->frames,
                    went->frames == 1 ? "" : "s");
    m.console.write(historyReachText(h, m));
    printMonitorDump(m);
    return DebuggerAction::stay;
}

// The stops of the machine's own monitor in a replay, with the user's
// breakpoints and watchpoints: the last one is where 'a' goes.
class LastStop final : public ReplayWatcher {
public:
    explicit LastStop(MonitorState& monitor) : monitor_(monitor) {}

    // Hits left from before would use up room in the list, which takes at most maxWatchHits.
    void arm(Machine&) override {
        monitor_.run = DebuggerRun::go;
        monitor_.stopRequested = false;
        monitor_.watchpoints.hits.clear();
        monitor_.watchpoints.hitsDropped = 0;
    }
    void stopped(Machine&, uint64_t count) override {
        // Keeps the highest count whatever order the stops are reported in: 40, 90, 70 leaves 90.
        if (!last || count > *last)
            last = count;
    }

    // Empty means no stop was seen, which a plain 0 could not tell from a stop at count 0.
    std::optional<uint64_t> last;

private:
    MonitorState& monitor_;
};

} // namespace

DebuggerAction stepBackCommand(Machine& m, const std::vector<std::string_view>& words) {
    static constexpr char text[] = "p [N]";
    if (words.size() > 1)
        return usage(m, text);
    uint64_t steps = 1;
    if (words.size() == 1) {
        const Result<uint64_t> n = readCount(words[0]);
        if (!n || *n == 0) {
            // Zero reads as a valid count and so brings no error text of its own.
            const std::string error = n ? std::string("N is at least 1") : n.error();
            return usage(m, text, error.c_str());
        }
        steps = *n;
    }
    History* h = historyOf(m);
    if (!h)
        return DebuggerAction::stay;
    const uint64_t now = boundaryCount(m);
    // Keeps the unsigned subtraction below from wrapping: at count 5, N = 5 lands on 0 and N = 6
    // is refused.
    if (steps > now) {
        m.console.print(cantGoBackText, "the machine has not run that many instructions");
        m.console.write(historyReachText(*h, m));
        return DebuggerAction::stay;
    }
    return goBack(m, *h, now - steps);
}

DebuggerAction runBackCommand(Machine& m, const std::vector<std::string_view>& words) {
    if (!words.empty())
        return usage(m, "a");
    History* h = historyOf(m);
    if (!h)
        return DebuggerAction::stay;
    MonitorState& monitor = monitorOf(m);
    if (monitor.breakpoints.points.empty() && monitor.watchpoints.points.empty()) {
        m.console.write("No breakpoint or watchpoint is set: there is nothing to run back to\n");
        return DebuggerAction::stay;
    }
    // The search runs the monitor as 'g' would; its own state at the
    // prompt is put back after it.
    const DebuggerRun run = monitor.run;
    const bool stopRequested = monitor.stopRequested;
    const char* stopReason = monitor.stopReason;
    LastStop watcher(monitor);
    const Status searched = replayWatched(*h, m, watcher);
    // Put back before the result is looked at, so a failed search leaves the same prompt state as
    // a successful one.
    monitor.run = run;
    monitor.stopRequested = stopRequested;
    monitor.stopReason = stopReason;
    // Hits are emptied, not restored: those collected in the replay belong to the search and must
    // not be reported later as new.
    monitor.watchpoints.hits.clear();
    monitor.watchpoints.hitsDropped = 0;
    if (!searched) {
        m.console.print(cantGoBackText, searched.error().c_str());
        return DebuggerAction::stay;
    }
    if (!watcher.last) {
        m.console.write(noEarlierStopText);
        m.console.write(historyReachText(*h, m));
        return DebuggerAction::stay;
    }
    // The search only yields a count; the move itself is made here.
    return goBack(m, *h, *watcher.last);
}

DebuggerAction frameStartCommand(Machine& m, const std::vector<std::string_view>& words) {
    if (!words.empty())
        return usage(m, "h");
    History* h = historyOf(m);
    if (!h)
        return DebuggerAction::stay;
    // The frame's start is the first place of the last call that started a
    // frame; at that place already, the one before.
    const uint64_t now = boundaryCount(m);
    std::optional<uint64_t> start;
    for (auto call = h->calls.rbegin(); call != h->calls.rend(); ++call) {
        // The strict comparison is what makes a repeated 'h' step further back. With frames
        // starting at 100 and 200, 'h' at 250 goes to 200, and at 200 goes to 100. Calls that
        // ended in a system reset are passed over.
        if (call->startsFrame && call->end != FrameEnd::systemReset && call->startCount < now) {
            start = call->startCount;
            break;
        }
    }
    if (!start) {
        m.console.print(cantGoBackText, "the history does not reach the start of the frame");
        m.console.write(historyReachText(*h, m));
        return DebuggerAction::stay;
    }
    return goBack(m, *h, *start);
}

} // namespace korvalith
