// Every first word through the disassembler and back through the assembler.
//
// For each of the 65,536 first words, with fixed extension words, the
// disassembler's mnemonic and operand text is assembled at the same address
// and must give back the same words. The exceptions, and why:
//   - "*" codes (MFPT and the undecoded NOP ranges): "*" is no operand.
//   - Texts that name several encodings: START (000010-000013), STEP
//     (000014-000017), RDPC (000022-000023), RDPS (000024-000027), RD
//     (000020, 000030), WRPC (000032-000033), WRPS (000034-000037), NOP
//     (000240, 000260) and FLOAT (075000-075777). These must assemble to the
//     first encoding of their range.
//   - Byte immediates (#n of MOVB, CMPB, BITB, BICB/ANDB, BISB, CLRB ...
//     ASLB, MFPS) are shown with two digits, so only the low byte of their
//     extension word comes back.
#include "cpu/disassembler.h"
#include "tools/assembler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace korvalith {

namespace {

// The first encoding of a range whose members all read the same.
uint16_t canonicalEncoding(uint16_t word) {
    const struct {
        uint16_t first, last, canonical;
    } ranges[] = {
        {0000010, 0000013, 0000010}, {0000014, 0000017, 0000014}, {0000023, 0000023, 0000022},
        {0000025, 0000027, 0000024}, {0000030, 0000030, 0000020}, {0000033, 0000033, 0000032},
        {0000035, 0000037, 0000034}, {0000260, 0000260, 0000240}, {0075000, 0075777, 0075000},
    };
    for (const auto& range : ranges)
        if (word >= range.first && word <= range.last)
            return range.canonical;
    return word;
}

bool hasByteOperands(uint16_t word) {
    const unsigned group = (word >> 12) & 7;
    if ((word & 0100000) && group >= 1 && group <= 5)
        return true; // MOVB ... BISB
    return (word >= 0105000 && word <= 0106377) || (word >= 0106700 && word <= 0106777);
}

bool hasSourceField(uint16_t word) {
    const unsigned group = (word >> 12) & 7;
    return group >= 1 && group <= 6;
}

// For each extension word of the instruction: true when it is a byte
// immediate, of which only the low byte is shown.
void byteImmediateWords(uint16_t word, bool lowByteOnly[2]) {
    lowByteOnly[0] = lowByteOnly[1] = false;
    if (!hasByteOperands(word))
        return;
    int index = 0;
    if (hasSourceField(word)) {
        const unsigned source = (word >> 6) & 077;
        if (operandHasExtension(source))
            lowByteOnly[index++] = source == 027;
    }
    lowByteOnly[index] = (word & 077) == 027;
}

struct RoundTrip {
    uint32_t address;
    uint16_t extension1;
    uint16_t extension2;
};

class RoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, EveryFirstWordAssemblesBack) {
    const RoundTrip setting = GetParam();
    int failures = 0;
    int starCodes = 0;
    std::ostringstream report;
    for (uint32_t first = 0; first < 0200000; ++first) {
        const uint16_t words[3] = {uint16_t(first), setting.extension1, setting.extension2};
        DisassemblyRequest request;
        for (int i = 0; i < 3; ++i) {
            request.bytes[2 * i] = uint8_t(words[i] >> 8);
            request.bytes[2 * i + 1] = uint8_t(words[i]);
        }
        request.address = setting.address;
        const int length = disassemble(request);
        if (std::string(request.operands) == "*") {
            ++starCodes;
            continue;
        }
        const std::string text = std::string("\t") + request.mnemonic + "\t" + request.operands + "\n";
        const AssemblyResult result = assemble(text, setting.address);

        uint16_t expected[3] = {canonicalEncoding(words[0]), words[1], words[2]};
        bool lowByteOnly[2];
        byteImmediateWords(words[0], lowByteOnly);
        bool same = result.ok() && result.image.size() == size_t(length);
        for (int i = 0; same && i < length / 2; ++i) {
            uint16_t got = result.word(setting.address + 2 * uint32_t(i));
            uint16_t want = expected[i];
            if (i > 0 && lowByteOnly[i - 1]) {
                got &= 0377;
                want &= 0377;
            }
            same = got == want;
        }
        if (!same && ++failures <= 20) {
            report << std::oct << "0" << first << " \"" << request.mnemonic << " " << request.operands << "\" ->";
            if (!result.ok())
                report << " " << result.errorText();
            else
                for (size_t i = 0; i + 1 < result.image.size(); i += 2)
                    report << " 0" << (result.image[i] | result.image[i + 1] << 8);
            report << "\n";
        }
    }
    EXPECT_EQ(failures, 0) << report.str();
    // MFPT and the undecoded ranges, and nothing else, read "*".
    EXPECT_EQ(starCodes, 1 + 040 + 030 + 0200 + 01000 + 01000 + 0200 + 01000 + 010000);
}

INSTANTIATE_TEST_SUITE_P(FixedExtensionWords, RoundTripTest,
                         testing::Values(RoundTrip{01000, 011064, 0000126}, RoundTrip{01000, 0177776, 0100000},
                                         // targets and PC-relative words wrap past 0177777
                                         RoundTrip{0177700, 0000200, 0077777}));

} // namespace

} // namespace korvalith
