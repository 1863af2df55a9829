// The disassembler's text of arbitrary words, assembled again at the same
// address, must give words that disassemble to the same text: the listing
// and the assembler speak one notation. (Words are compared through their
// text because several encodings share one text, e.g. START for 000010-
// 000013.)
//
// Input: the address (16 bits, made even), then the three words, high byte
// first as the disassembler takes them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu/disassembler.h"
#include "fuzz/fuzz_input.h"
#include "tools/assembler.h"

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    DisassemblyRequest original;
    uint32_t address = in.word() & 0177776;
    original.address = address;
    in.bytes(original.bytes, sizeof original.bytes);
    int length = disassemble(original);
    // "*" marks words that are not decoded; an instruction that would run
    // past 0177777 cannot be placed at its address.
    if (std::strchr(original.operands, '*') || address + length > 0200000)
        return 0;

    std::string source =
        " . = " + std::to_string(address) + ".\n " + original.mnemonic + " " + original.operands + "\n";
    AssemblyResult program = assemble(source, 0);
    if (!program.ok()) {
        std::fprintf(stderr, "round trip: the assembler rejects\n%s%s", source.c_str(), program.errorText().c_str());
        std::abort();
    }
    DisassemblyRequest again;
    again.address = address;
    for (int i = 0; i < 3; ++i) {
        uint16_t word = program.word(address + 2 * i);
        again.bytes[2 * i] = static_cast<uint8_t>(word >> 8);
        again.bytes[2 * i + 1] = static_cast<uint8_t>(word);
    }
    int lengthAgain = disassemble(again);
    if (lengthAgain != length || std::strcmp(again.mnemonic, original.mnemonic) != 0 ||
        std::strcmp(again.operands, original.operands) != 0) {
        std::fprintf(stderr, "round trip: %s %s (%d bytes) comes back as %s %s (%d bytes)\n", original.mnemonic,
                     original.operands, length, again.mnemonic, again.operands, lengthAgain);
        std::abort();
    }
    return 0;
}
