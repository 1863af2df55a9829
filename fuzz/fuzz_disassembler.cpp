// The disassembler over arbitrary instruction words at arbitrary addresses:
// the texts must stay within their buffers and their documented sizes.
#include <cstdlib>
#include <cstring>

#include "cpu/disassembler.h"
#include "fuzz/fuzz_input.h"

namespace korvalith {

namespace {

// Prints the six instruction bytes in memory order with the address, enough to repeat the case by
// hand, then aborts so that the fuzzer records the input as a crash.
[[noreturn]] void broken(const char* what, const DisassemblyRequest& request) {
    std::fprintf(stderr, "disassembler: %s (words %02X%02X %02X%02X %02X%02X at %06o)\n", what, request.bytes[0],
                 request.bytes[1], request.bytes[2], request.bytes[3], request.bytes[4], request.bytes[5],
                 unsigned(request.address));
    std::abort();
}

// A 64 KB bus made of the input's bytes, repeated.
struct FuzzBus {
    // Borrowed from the fuzzer's input, not copied, so a bus must not outlive the call.
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

uint8_t readFuzzBus(const void* context, uint16_t address) {
    auto* bus = static_cast<const FuzzBus*>(context);
    // The input repeats through the address space: with 10 bytes, address 12 reads byte 2. The
    // size test avoids a division by zero.
    return bus->size ? bus->bytes[address % bus->size] : 0;
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // One input yields several requests. Fewer than nine bytes left over are not used.
    while (in.remaining() >= 9) {
        DisassemblyRequest request;
        request.address = in.word32();
        in.bytes(request.bytes, sizeof request.bytes);
        int length = disassemble(request);
        if (length != 2 && length != 4 && length != 6)
            broken("length not 2, 4 or 6", request);
        // The bounded search cannot run past the array even if the terminator is absent. The
        // length then equals the array size.
        size_t mnemonicLength = strnlen(request.mnemonic, sizeof request.mnemonic);
        if (mnemonicLength == 0 || mnemonicLength > 5)
            broken("mnemonic empty or longer than five letters", request);
        if (strnlen(request.operands, sizeof request.operands) > 23)
            broken("operand text longer than 23 characters", request);

        // The same words through the listing writer, on a bus of the input.
        FuzzBus bus{data, size};
        // The reader keeps a pointer to bus, which lives until the end of this pass.
        BusByteReader reader{readFuzzBus, &bus};
        // The 16 extra bytes are a guard area behind the size the writer may use.
        char line[disassemblyLineSize + 16];
        // A known fill shows afterwards which bytes were written, and being non-zero it cannot
        // pass for a terminator.
        std::memset(line, 0x5A, sizeof line);
        bool pad = in.byte() & 1;
        int lineLength = formatDisassemblyLine(line, reader, request.address, pad);
        if (lineLength != 2 && lineLength != 4 && lineLength != 6)
            broken("listing length not 2, 4 or 6", request);
        // Only the permitted size is searched, so a terminator in the guard area does not count.
        if (std::memchr(line, 0, disassemblyLineSize) == nullptr)
            broken("listing line not terminated within its size", request);
        // A changed guard byte means the writer went beyond disassemblyLineSize, even if the text
        // itself ends in time.
        for (size_t i = disassemblyLineSize; i < sizeof line; ++i)
            if (line[i] != 0x5A)
                broken("listing line written past its size", request);
    }
    return 0;
}
