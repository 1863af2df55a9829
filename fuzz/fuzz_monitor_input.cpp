// The console monitor's command reader over arbitrary standard input. The
// same bytes are read twice, from a text and from a C stream over them, and
// the two readings must agree command by command; every reply that is
// accepted must use up input, so a prompt can never spin on the same bytes.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "machine/monitor.h"

namespace korvalith {

namespace {

[[noreturn]] void broken(const char* what, size_t reply) {
    std::fprintf(stderr, "monitor input: %s at reply %zu\n", what, reply);
    std::abort();
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0; // fmemopen wants at least one byte
    FuzzInput in(data, size);
    std::string_view text = in.rest();
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!stream)
        return 0;

    MonitorInput fromText{nullptr, text, 0};
    MonitorInput fromStream{stream, {}, 0};
    for (size_t reply = 0;; ++reply) {
        char textCommand = 0, streamCommand = 0;
        uint32_t textAddress = 0x5A5A5A5A, streamAddress = 0x5A5A5A5A;
        size_t before = fromText.position;
        bool textRead = readMonitorCommand(fromText, textCommand, textAddress);
        bool streamRead = readMonitorCommand(fromStream, streamCommand, streamAddress);
        if (textRead != streamRead || textCommand != streamCommand || textAddress != streamAddress)
            broken("text and stream read differently", reply);
        if (!textRead)
            break;
        if (fromText.position <= before)
            broken("a reply read no input", reply);
        if (fromText.position > text.size())
            broken("read past the end of the text", reply);
    }
    std::fclose(stream);
    return 0;
}
