// The --input script reader over arbitrary text, and the events it gives
// applied frame by frame to a host state.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "host/input_script.h"

namespace korvalith {

namespace {

// The abort is what makes libFuzzer record the input as a failure.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "input script: %s\n", what);
    std::abort();
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    InputScript script = parseInputScript(in.rest(), "script");

    for (size_t i = 0; i < script.events.size(); ++i) {
        const InputEvent& event = script.events[i];
        if (event.frame == 0)
            broken("an event before the first frame");
        // Several events may share a frame: 3, 3, 5 passes, but 3, 5, 4 stops here.
        if (i > 0 && event.frame < script.events[i - 1].frame)
            broken("events out of frame order");
        if (event.line <= 0)
            broken("an event without its line");
    }

    HostState state;
    for (uint64_t frame = 1; frame <= 64; ++frame) {
        applyInputEvents(script, frame, state);
        // next may equal the event count, when all are applied; otherwise, after frame 5 it must
        // point at an event of frame 6 or later.
        if (script.next > script.events.size())
            broken("applied past the last event");
        if (script.next < script.events.size() && script.events[script.next].frame <= frame)
            broken("an event of a past frame left unapplied");
    }
    // An event for frame 1000 is still waiting after the loop; the largest frame number makes all
    // that remain due in one call.
    applyInputEvents(script, UINT64_MAX, state);
    if (script.next != script.events.size())
        broken("events left after the last frame");
    return 0;
}
