// Save states from outside: a state file must be refused with a reason or
// loaded, never crash, and a refused one must leave the machine as it was.
// A loaded one runs for a few frames (to the monitor's prompt at most, with
// a monitor attached as the program has one), and writes no file on the
// way: a state carries no pending file command.
//
// Input: the first byte chooses. Even: the rest is a state file as it comes.
// Odd: the rest is patches (memory_patches.h) laid over a valid state's
// payload, which is then packed again (stored, not compressed, for speed)
// with a right checksum, so that the checks of the fields are reached and
// not only the header's.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_patches.h"
#include "debug/monitor.h"
#include "machine/machine.h"
#include "host/host_state_file.h"
#include "storage/save_state.h"

namespace korvalith {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "save state invariant broken: %s\n", what);
    std::abort();
}

// The frames a loaded state runs.
constexpr int framesRun = 3;

// The monitor's lines of a file written or refused.
bool mentionsAFile(const std::string& text) {
    return text.find(" written (") != std::string::npos || text.find("Can't create ") != std::string::npos;
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

struct Fixture {
    std::unique_ptr<Machine> machine;
    std::vector<uint8_t> header; // a valid file's 64 bytes
    std::vector<uint8_t> payload;
    std::vector<uint8_t> before; // the machine's own state, to compare after a refusal

    Fixture() {
        machine = createMachine(nullptr);
        if (!machine)
            broken("no machine");
        resetMachine(*machine);
        // A folder that does not exist: a file the monitor wrote would be
        // refused, and its line would say so.
        attachMonitor(*machine).fileDirectory = "/nonexistent/korvalith-fuzz";
        Result<std::vector<uint8_t>> state = encodeState(*machine, HostStateFields{});
        if (!state)
            broken("a reset machine is not saved");
        before = *state;
        header.assign(before.begin(), before.begin() + stateHeaderSize);
        uint32_t size = 0;
        std::memcpy(&size, &before[48], 4);
        payload.resize(size);
        uLongf unpacked = size;
        if (uncompress(payload.data(), &unpacked, before.data() + stateHeaderSize,
                       uLong(before.size() - stateHeaderSize)) != Z_OK)
            broken("the fixture's payload does not unpack");
    }

    std::vector<uint8_t> packed(const std::vector<uint8_t>& body) const {
        uLongf size = compressBound(uLong(body.size()));
        std::vector<uint8_t> file(stateHeaderSize + size);
        if (compress2(file.data() + stateHeaderSize, &size, body.data(), uLong(body.size()), Z_NO_COMPRESSION) != Z_OK)
            broken("the payload does not pack");
        file.resize(stateHeaderSize + size);
        std::memcpy(file.data(), header.data(), stateHeaderSize);
        put32(file, 48, uint32_t(body.size()));
        put32(file, 52, uint32_t(size));
        uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data(), 60);
        crc = crc32(crc, file.data() + stateHeaderSize, uInt(file.size() - stateHeaderSize));
        put32(file, 60, uint32_t(crc));
        return file;
    }
};

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    FuzzInput in(data, size);
    std::vector<uint8_t> file;
    if (in.byte() & 1) {
        std::vector<uint8_t> body = fixture.payload;
        applyPatches(in, body.data(), body.size());
        file = fixture.packed(body);
    } else {
        const std::string_view rest = in.rest();
        file.assign(rest.begin(), rest.end());
    }
    HostStateFields host;
    const Status load = decodeState(*fixture.machine, file, host);
    if (load) {
        // A loaded state is saved again as it was, runs, and the fixture
        // goes back.
        if (!encodeState(*fixture.machine, host))
            broken("a loaded state cannot be saved");
        fixture.machine->console.take();
        for (int frame = 0; frame < framesRun; ++frame)
            if (runFrame(*fixture.machine, FrameInput{}).end == FrameEnd::monitorStop)
                break;
        if (mentionsAFile(fixture.machine->console.take()))
            broken("a loaded state wrote a file");
        endTrace(*fixture.machine);
        if (!decodeState(*fixture.machine, fixture.before, host))
            broken("the fixture's own state does not load");
    } else if (load.error().empty()) {
        broken("a refusal without a reason");
    } else if (encodeState(*fixture.machine, HostStateFields{}).value() != fixture.before) {
        broken("a refused state changed the machine");
    }
    fixture.machine->console.take();
    return 0;
}
