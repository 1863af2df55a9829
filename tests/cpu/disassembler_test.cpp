// The disassembler: listing lines, every opcode range, the number formats.
#include "cpu/disassembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvalith {

namespace {

// 64 KB of bus memory, words stored low byte first, and a record of every
// address the listing reads.
struct Memory {
    // One byte for each 16-bit address, so read needs no bounds check. Bytes not stored by a test
    // are 0.
    uint8_t bytes[0200000] = {};
    mutable std::vector<uint16_t> reads;

    // The address is wider than 16 bits and is masked at each store, so words placed at the top
    // continue at 0: from 0177776 the second word goes to 0 and 1.
    void putWords(uint32_t address, const std::vector<uint16_t>& words) {
        for (uint16_t word : words) {
            bytes[address & 0177777] = uint8_t(word);
            bytes[(address + 1) & 0177777] = uint8_t(word >> 8);
            address += 2;
        }
    }
    // A static function with a context pointer, as BusByteReader takes a plain function and no
    // object. The context is const, which is why the log of reads is mutable.
    static uint8_t read(const void* context, uint16_t address) {
        const Memory& memory = *static_cast<const Memory*>(context);
        memory.reads.push_back(address);
        return memory.bytes[address];
    }
    // The reader keeps a pointer to this object, so the Memory has to outlive it.
    BusByteReader reader() const { return BusByteReader{&Memory::read, this}; }
};

// The listing line at `address`; `next` gets the address after it.
std::string listingLine(const Memory& memory, uint32_t address, bool padOperands, uint32_t& next) {
    char line[disassemblyLineSize];
    // formatDisassemblyLine returns the instruction's length in bytes. The sum is not cut to 16
    // bits: a two-word instruction at 0177776 gives 0200002.
    next = address + uint32_t(formatDisassemblyLine(line, memory.reader(), address, padOperands));
    return line;
}

// The words are exactly those the instruction uses, so their number also gives the length the
// tests expect.
struct ListingCase {
    uint32_t address;
    std::vector<uint16_t> words;
    const char* line; // the console line without its "\n"
};

// The examples and edge cases, each a whole console line.
const ListingCase listingCases[] = {
    {01000, {012700, 001234}, "0200  15C0 029C       MOV   #$029C,R0"},
    {01004, {016767, 000100, 000200}, "0204  1DF7 0040 0080  MOV   ($0248),($028A)"},
    {01014, {004767, 000020}, "020C  09F7 0010       JSR   $0220"},
    {01020, {0170000}, "0210  F000            NOP   *"},
    // the edge cases
    {01000, {016501, 0}, "0200  1D41 0000       MOV   $0(R5),R1"},
    {01000, {072027, 0177776}, "0200  7417 FFFE       ASH   #-$2,R0"},
    {01000, {012700, 0}, "0200  15C0 0000       MOV   #$0000,R0"},
    {01000, {0112700, 0377}, "0200  95C0 00FF       MOVB  #$FF,R0"},
    {01000, {042701, 07}, "0200  45C1 0007       AND   #$FFF8,R1"},
    {01000, {052701, 07}, "0200  55C1 0007       OR    #$0007,R1"},
    {01000, {010146}, "0200  1066            PUSH  R1"},
    {01000, {012601}, "0200  1581            POP   R1"},
    {01000, {0112600}, "0200  9580            POPB  R0"},
    {01000, {0207}, "0200  0087            RTS   "},
    {01000, {04717}, "0200  09CF            JSR   (PC)"},
    {0, {0777}, "0000  01FF            BR    $0000"},
    {01000, {077177}, "0200  7E7F            SOB   R1,$0184"},
    {01000, {016701, 0177774}, "0200  1DC1 FFFC       MOV   ($0200),R1"},
    {0177776, {012700, 001234}, "FFFE  15C0 029C       MOV   #$029C,R0"},
};

TEST(DisassemblyListing, ConsoleLinesHaveTheOperandsAsTheyAre) {
    // For the pc-relative operands at 01004, each extension word counts from the address after
    // itself: 01006 + 2 + 0100 = 01110, printed as $0248, and 01010 + 2 + 0200 = 01212, printed as
    // $028A. A bic with an immediate is listed as AND with the complement, so 07 becomes $FFF8.
    for (const ListingCase& row : listingCases) {
        Memory memory;
        memory.putWords(row.address, row.words);
        uint32_t next = 0;
        const std::string text = listingLine(memory, row.address, false, next);
        EXPECT_EQ(text, row.line);
        EXPECT_EQ(next, row.address + 2 * row.words.size()) << row.line;
    }
}

TEST(DisassemblyListing, DumpLinePadsOperandsToThirtyTwoAndHasNoLineFeed) {
    for (const ListingCase& row : listingCases) {
        Memory memory;
        memory.putWords(row.address, row.words);
        uint32_t next = 0;
        const std::string text = listingLine(memory, row.address, true, next);
        std::string expected = row.line;
        // Address and words fill 22 columns, the mnemonic 6 and the operands 32, 60 in all. resize
        // would also cut a longer line, so a new row's operands must fit in 32 characters.
        expected.resize(22 + 6 + 32, ' ');
        EXPECT_EQ(text, expected) << row.line;
        EXPECT_EQ(next, row.address + 2 * row.words.size()) << row.line;
    }
}

// An instruction that begins in the last word of memory takes its extension words from the bottom.
TEST(DisassemblyListing, WrapsPastTheTopOfTheAddressSpace) {
    Memory memory;
    memory.putWords(0177776, {016767, 000100, 000200});
    uint32_t next = 0;
    listingLine(memory, 0177776, false, next);
    // Each word is read high byte first, the odd address before the even one, although memory
    // holds the low byte first. The list is exact, so an additional read fails the test too.
    const std::vector<uint16_t> expected = {0177777, 0177776, 0000001, 0000000, 0000003, 0000002};
    // This check has to come before the next listingLine call, which appends its own reads to the
    // same log.
    EXPECT_EQ(memory.reads, expected);
    // The operands' extension words lie at 0 and 2: their targets are near 0.
    EXPECT_EQ(listingLine(memory, 0177776, false, next), "FFFE  1DF7 0040 0080  MOV   ($0042),($0084)");
}

// One instruction at 01000 with w1 = 011064 ($1234) and w2 = 177776 (-$2).
struct DecodeCase {
    // The length counts bytes, 2 to 6, and shows how many of the two extension words the
    // instruction took.
    uint16_t word;
    const char* mnemonic;
    const char* operands;
    int length;
};

// The first extension word lies at 01002, so a pc-relative operand there is 01004 + $1234 = $1438.
// The second lies at 01004 and gives 01006 - 2 = $0204. When the source needs no extension word,
// the destination takes the first one, as in XOR R1,($1438). The complement of $1234 is $EDCB,
// which ANDB cuts to $CB. Branch offsets run from -128 to 127 words: 0600 goes from $0202 back to
// $0102, and 0577 goes on to $0300.
const DecodeCase decodeCases[] = {
    // HALT-mode and trap group
    {0000000, "HALT", "", 2},
    {0000001, "WAIT", "", 2},
    {0000002, "RTI", "", 2},
    {0000003, "BPT", "", 2},
    {0000004, "IOT", "", 2},
    {0000005, "RESET", "", 2},
    {0000006, "RTT", "", 2},
    {0000007, "MFPT", "*", 2},
    {0000010, "START", "", 2},
    {0000013, "START", "", 2},
    {0000014, "STEP", "", 2},
    {0000017, "STEP", "", 2},
    {0000020, "RD", "(SEL),R0", 2},
    {0000030, "RD", "(SEL),R0", 2},
    {0000021, "URD", "(R5)+,R0", 2},
    {0000022, "RDPC", "PC',R0", 2},
    {0000023, "RDPC", "PC',R0", 2},
    {0000024, "RDPS", "PSW',R0", 2},
    {0000027, "RDPS", "PSW',R0", 2},
    {0000031, "UWR", "R0,-(R5)", 2},
    {0000032, "WRPC", "R0,PC'", 2},
    {0000033, "WRPC", "R0,PC'", 2},
    {0000034, "WRPS", "R0,PSW'", 2},
    {0000037, "WRPS", "R0,PSW'", 2},
    {0000040, "NOP", "*", 2},
    {0000077, "NOP", "*", 2},
    // jumps and returns
    {0000100, "JMP", "R0", 2},
    {0000167, "JMP", "$1438", 4},
    {0000127, "JMP", "#$1234", 4},
    {0000137, "JMP", "(#$1234)", 4},
    {0000177, "JMP", "@($1438)", 4},
    {0000161, "JMP", "$1234(R1)", 4},
    {0000200, "RTS", "R0", 2},
    {0000205, "RTS", "R5", 2},
    {0000207, "RTS", "", 2},
    {0000210, "NOP", "*", 2},
    {0000237, "NOP", "*", 2},
    // condition codes
    {0000240, "NOP", "", 2},
    {0000241, "CLC", "", 2},
    {0000243, "CLCV", "", 2},
    {0000254, "CLZN", "", 2},
    {0000257, "CCC", "", 2},
    {0000260, "NOP", "", 2},
    {0000261, "SEC", "", 2},
    {0000270, "SEN", "", 2},
    {0000272, "SEVN", "", 2},
    {0000276, "SEVZN", "", 2},
    {0000277, "SCC", "", 2},
    // one-operand group and the operand modes
    {0000300, "SWAB", "R0", 2},
    {0000377, "SWAB", "@($1438)", 4},
    {0005000, "CLR", "R0", 2},
    {0005011, "CLR", "(R1)", 2},
    {0005022, "CLR", "(R2)+", 2},
    {0005033, "CLR", "@(R3)+", 2},
    {0005044, "CLR", "-(R4)", 2},
    {0005055, "CLR", "@-(R5)", 2},
    {0005066, "CLR", "$1234(SP)", 4},
    {0005076, "CLR", "@$1234(SP)", 4},
    {0005007, "CLR", "PC", 2},
    {0005017, "CLR", "(PC)", 2},
    {0005027, "CLR", "#$1234", 4},
    {0005037, "CLR", "(#$1234)", 4},
    {0005047, "CLR", "-(PC)", 2},
    {0005057, "CLR", "@-(PC)", 2},
    {0005067, "CLR", "($1438)", 4},
    {0005077, "CLR", "@($1438)", 4},
    {0005100, "COM", "R0", 2},
    {0005200, "INC", "R0", 2},
    {0005300, "DEC", "R0", 2},
    {0005400, "NEG", "R0", 2},
    {0005500, "ADC", "R0", 2},
    {0005600, "SBC", "R0", 2},
    {0005777, "TST", "@($1438)", 4},
    {0006000, "ROR", "R0", 2},
    {0006100, "ROL", "R0", 2},
    {0006200, "ASR", "R0", 2},
    {0006377, "ASL", "@($1438)", 4},
    {0006400, "MARK", "$00", 2},
    {0006477, "MARK", "$3F", 2},
    {0006500, "NOP", "*", 2},
    {0006677, "NOP", "*", 2},
    {0006700, "SXT", "R0", 2},
    {0006777, "SXT", "@($1438)", 4},
    {0007000, "NOP", "*", 2},
    {0007777, "NOP", "*", 2},
    // branches: target = 01002 + 2 * offset
    {0000400, "BR", "$0202", 2},
    {0000401, "BR", "$0204", 2},
    {0000577, "BR", "$0300", 2},
    {0000600, "BR", "$0102", 2},
    {0000777, "BR", "$0200", 2},
    {0001000, "BNE", "$0202", 2},
    {0001400, "BEQ", "$0202", 2},
    {0002000, "BGE", "$0202", 2},
    {0002400, "BLT", "$0202", 2},
    {0003000, "BGT", "$0202", 2},
    {0003777, "BLE", "$0200", 2},
    {0100000, "BPL", "$0202", 2},
    {0100400, "BMI", "$0202", 2},
    {0101000, "BHI", "$0202", 2},
    {0101400, "BLOS", "$0202", 2},
    {0102000, "BVC", "$0202", 2},
    {0102400, "BVS", "$0202", 2},
    {0103000, "BCC", "$0202", 2},
    {0103777, "BCS", "$0200", 2},
    // calls
    {0004000, "JSR", "R0,R0", 2},
    {0004767, "JSR", "$1438", 4},
    {0004717, "JSR", "(PC)", 2},
    {0004537, "JSR", "R5,(#$1234)", 4},
    {0004727, "JSR", "#$1234", 4},
    // two-operand group and aliases
    {0010000, "MOV", "R0,R0", 2},
    {0010146, "PUSH", "R1", 2},
    {0012601, "POP", "R1", 2},
    {0012646, "PUSH", "(SP)+", 2},
    {0016746, "PUSH", "($1438)", 4},
    {0017777, "MOV", "@($1438),@($0204)", 6},
    {0016767, "MOV", "($1438),($0204)", 6},
    {0012767, "MOV", "#$1234,($0204)", 6},
    {0016527, "MOV", "$1234(R5),#$FFFE", 6},
    {0020000, "CMP", "R0,R0", 2},
    {0030000, "BIT", "R0,R0", 2},
    {0040000, "BIC", "R0,R0", 2},
    {0042701, "AND", "#$EDCB,R1", 4},
    {0042767, "AND", "#$EDCB,($0204)", 6},
    {0050000, "OR", "R0,R0", 2},
    {0060000, "ADD", "R0,R0", 2},
    {0067777, "ADD", "@($1438),@($0204)", 6},
    // extended arithmetic
    {0070000, "MUL", "R0,R0", 2},
    {0070127, "MUL", "#$1234,R1", 4},
    {0071011, "DIV", "(R1),R0", 2},
    {0072027, "ASH", "#$1234,R0", 4},
    {0072110, "ASH", "(R0),R1", 2},
    {0073000, "ASHC", "R0,R0", 2},
    {0073227, "ASHC", "#$1234,R2", 4},
    {0074000, "XOR", "R0,R0", 2},
    {0074167, "XOR", "R1,($1438)", 4},
    {0075000, "FLOAT", "", 2},
    {0075777, "FLOAT", "", 2},
    {0076000, "NOP", "*", 2},
    {0076777, "NOP", "*", 2},
    {0077000, "SOB", "R0,$0202", 2},
    {0077777, "SOB", "PC,$0184", 2},
    // traps
    {0104000, "EMT", "$00", 2},
    {0104377, "EMT", "$FF", 2},
    {0104400, "TRAP", "$00", 2},
    {0104777, "TRAP", "$FF", 2},
    // byte group: immediates in two digits, except MTPS and SUB
    {0105000, "CLRB", "R0", 2},
    {0105027, "CLRB", "#$34", 4},
    {0105100, "COMB", "R0", 2},
    {0105700, "TSTB", "R0", 2},
    {0106000, "RORB", "R0", 2},
    {0106377, "ASLB", "@($1438)", 4},
    {0106400, "MTPS", "R0", 2},
    {0106427, "MTPS", "#$1234", 4},
    {0106500, "NOP", "*", 2},
    {0106677, "NOP", "*", 2},
    {0106700, "MFPS", "R0", 2},
    {0106727, "MFPS", "#$34", 4},
    {0107000, "NOP", "*", 2},
    {0107777, "NOP", "*", 2},
    {0110000, "MOVB", "R0,R0", 2},
    {0112700, "MOVB", "#$34,R0", 4},
    {0110046, "PUSHB", "R0", 2},
    {0112600, "POPB", "R0", 2},
    {0120000, "CMPB", "R0,R0", 2},
    {0130000, "BITB", "R0,R0", 2},
    {0140000, "BICB", "R0,R0", 2},
    {0142701, "ANDB", "#$CB,R1", 4},
    {0150000, "ORB", "R0,R0", 2},
    {0157777, "ORB", "@($1438),@($0204)", 6},
    {0160000, "SUB", "R0,R0", 2},
    {0162700, "SUB", "#$1234,R0", 4},
    {0167777, "SUB", "@($1438),@($0204)", 6},
    {0170000, "NOP", "*", 2},
    {0177777, "NOP", "*", 2},
};

TEST(Disassemble, EveryRangeAtItsBoundaries) {
    // Each row gets its own request, because disassemble writes the mnemonic and operands into the
    // object that carries the input.
    for (const DecodeCase& row : decodeCases) {
        DisassemblyRequest request;
        // Both extension words are supplied even for one-word instructions, so a wrong length
        // shows in the result and not as a lack of input.
        const uint16_t words[3] = {row.word, 011064, 0177776};
        for (int i = 0; i < 3; ++i) {
            // The request takes each word high byte first, the opposite of the order in bus
            // memory. Swapped bytes would decode as a different instruction.
            request.bytes[2 * i] = uint8_t(words[i] >> 8);
            request.bytes[2 * i + 1] = uint8_t(words[i]);
        }
        // Branch and pc-relative targets are computed from this address, so the expected operands
        // hold for 01000 alone.
        request.address = 01000;
        const int length = disassemble(request);
        SCOPED_TRACE(testing::Message() << "opcode 0" << std::oct << row.word);
        EXPECT_STREQ(request.mnemonic, row.mnemonic);
        EXPECT_STREQ(request.operands, row.operands);
        EXPECT_EQ(length, row.length);
    }
}

// Immediates of JMP, JSR, ASH and ASHC are printed as signed numbers without leading zeros:
// 0001234 gives $29C, where MOV shows $029C. The index of X(Rn) is signed too, so 0177776 becomes
// -$2(R5). The value 0100000 has no positive counterpart in 16 bits and has to come out as -$8000.
TEST(Disassemble, SignedImmediatesOfJumpsAndShifts) {
    const struct {
        uint16_t word;
        uint16_t extension;
        const char* operands;
    } rows[] = {
        {0000127, 0177776, "#-$2"},   {0004727, 0100000, "#-$8000"}, {0072027, 0177776, "#-$2,R0"},
        {0073027, 0000000, "#$0,R0"}, {0000127, 0001234, "#$29C"},   {0016501, 0177776, "-$2(R5),R1"},
    };
    for (const auto& row : rows) {
        // Each row needs a single extension word, so the last two bytes of the request are not
        // filled.
        DisassemblyRequest request;
        request.bytes[0] = uint8_t(row.word >> 8);
        request.bytes[1] = uint8_t(row.word);
        request.bytes[2] = uint8_t(row.extension >> 8);
        request.bytes[3] = uint8_t(row.extension);
        request.address = 01000;
        disassemble(request);
        EXPECT_STREQ(request.operands, row.operands) << std::oct << row.word;
    }
}

// The byte format takes the low eight bits alone, so 0x8000 gives $00. The signed format puts the
// minus before the dollar sign and drops leading zeros, but zero keeps one digit.
TEST(NumberFormats, ByteWordAndSigned) {
    const struct {
        uint16_t value;
        const char* byte;
        const char* word;
        const char* signedText;
    } rows[] = {
        {0x029C, "$9C", "$029C", "$29C"},   {0xFFFE, "$FE", "$FFFE", "-$2"},   {0x0000, "$00", "$0000", "$0"},
        {0x8000, "$00", "$8000", "-$8000"}, {0x7FFF, "$FF", "$7FFF", "$7FFF"}, {0xFFFF, "$FF", "$FFFF", "-$1"},
        {0x000A, "$0A", "$000A", "$A"},
    };
    for (const auto& row : rows) {
        // The longest text is -$8000, six characters and the terminator.
        char text[16];
        char* end = formatByteNumber(text, row.value);
        EXPECT_STREQ(text, row.byte);
        // The returned pointer stands on the terminating zero, so more text can be appended from
        // there. The byte format is three characters long for every value.
        EXPECT_EQ(*end, 0);
        EXPECT_EQ(end - text, 3);
        formatWordNumber(text, row.value, false);
        EXPECT_STREQ(text, row.word);
        // The last argument chooses the signed form; 0xFFFE is $FFFE without it and -$2 with it.
        formatWordNumber(text, row.value, true);
        EXPECT_STREQ(text, row.signedText);
    }
}

TEST(FormatOperand, PcRelativeTargetsWrapAt16Bits) {
    char text[40];
    // The arguments after the buffer are the mode, the register, the extension word, whether the
    // operand is a byte, and the address of the extension word.
    formatOperand(text, 6, 7, 0000010, false, 0177774); // 0177774 + 2 + 010 = 0200006
    EXPECT_STREQ(text, "($0006)");
    // The sum wraps downwards as well: 2 + 2 - 010 = -4, which is $FFFC in 16 bits. Mode 7 adds
    // the @ to the same target.
    formatOperand(text, 7, 7, 0177770, false, 0000002);
    EXPECT_STREQ(text, "@($FFFC)");
    // Mode 2 on R7 is an immediate, so the address plays no part. As a byte operand, 0001377 keeps
    // its low eight bits, 0377, and prints as $FF.
    formatOperand(text, 2, 7, 0001377, true, 0);
    EXPECT_STREQ(text, "#$FF");
}

} // namespace

} // namespace korvalith
