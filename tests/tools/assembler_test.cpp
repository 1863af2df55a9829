// The cross-assembler library: encodings, directives, expressions, errors.
#include "tools/assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalith {

namespace {

// Joins the image's bytes into words, low byte first as the PDP-11 stores them: bytes 0102, 020
// make 010102, which is mov r1,r2.
std::vector<uint16_t> wordsOf(const AssemblyResult& result) {
    std::vector<uint16_t> words;
    // Testing i + 1 against the size keeps an empty image from underflowing and leaves out an odd
    // last byte, so a row whose image has odd length would not have that byte checked.
    for (size_t i = 0; i + 1 < result.image.size(); i += 2)
        words.push_back(uint16_t(result.image[i] | result.image[i + 1] << 8));
    return words;
}

// One row of the table below. The origin matters where an operand is PC-relative: in `x: mov x,r2`
// at 01000 the offset word lies at 01002 and is counted from the address after it, so it is 01000
// - 01004 = -4, or 0177774. Plain numbers in the sources are octal, like the expected words; a
// trailing point makes them decimal and $ makes them hexadecimal.
struct EncodingCase {
    const char* source;
    uint32_t origin;
    std::vector<uint16_t> words;
};

// Each row's source is assembled at its origin; the image must hold exactly
// the words given.
const EncodingCase encodingCases[] = {
    // the eight modes, with a label for the PC-relative forms
    {"mov r1,r2", 0, {010102}},
    {"mov (r1),r2", 0, {011102}},
    {"mov @r1,r2", 0, {011102}},
    {"mov (r1)+,r2", 0, {012102}},
    {"mov @(r1)+,r2", 0, {013102}},
    {"mov -(r1),r2", 0, {014102}},
    {"mov @-(r1),r2", 0, {015102}},
    {"mov 2(r1),r2", 0, {016102, 2}},
    {"mov @2(r1),r2", 0, {017102, 2}},
    {"mov @(r1),r2", 0, {017102, 0}},
    {"mov -2(sp),-(sp)", 0, {016646, 0177776}},
    {"mov #5,r2", 0, {012702, 5}},
    {"mov @#5,r2", 0, {013702, 5}},
    {"mov (#5),r2", 0, {013702, 5}},
    {"x: mov x,r2", 01000, {016702, 0177774}},
    {"x: mov @x,r2", 01000, {017702, 0177774}},
    {"mov r0,y\ny: .word 0", 01000, {010067, 0, 0}},
    {"mov #1,2(r3)", 0, {012763, 1, 2}},
    {"mov 4,6", 01000, {016767, 0177000, 0177000}},
    // one-operand, jumps, returns
    {"clr r0\ncom (r1)\ninc (r2)+\ndec @(r3)+\nneg -(r4)\nadc @-(r5)\nsbc sp\ntst pc",
     0,
     {005000, 005111, 005222, 005333, 005444, 005555, 005606, 005707}},
    {"ror r1\nrol r1\nasr r1\nasl r1\nswab r1\nsxt r1", 0, {006001, 006101, 006201, 006301, 000301, 006701}},
    {"clrb r1\ncomb r1\nincb r1\ndecb r1\nnegb r1\nadcb r1\nsbcb r1\ntstb r1",
     0,
     {0105001, 0105101, 0105201, 0105301, 0105401, 0105501, 0105601, 0105701}},
    {"rorb r1\nrolb r1\nasrb r1\naslb r1\nmtps #340\nmfps r0",
     0,
     {0106001, 0106101, 0106201, 0106301, 0106427, 0340, 0106700}},
    {"jmp (r1)\njmp @#1000\njmp 1000\njsr pc,@#1000\njsr r5,(r1)+\nrts pc\nrts r5\nrts",
     0,
     {000111, 000137, 01000, 000167, 0766, 004737, 01000, 004521, 000207, 000205, 000207}},
    {"jsr 1040", 01014, {004767, 020}},
    {"mark 3\nmark 77", 0, {006403, 006477}},
    // two-operand
    {"mov r0,r1\ncmp r0,r1\nbit r0,r1\nbic r0,r1\nbis r0,r1\nadd r0,r1\nsub r0,r1",
     0,
     {010001, 020001, 030001, 040001, 050001, 060001, 0160001}},
    {"movb r0,r1\ncmpb r0,r1\nbitb r0,r1\nbicb r0,r1\nbisb r0,r1", 0, {0110001, 0120001, 0130001, 0140001, 0150001}},
    {"movb #-1,r0\nmovb #377,r0", 0, {0112700, 0177777, 0112700, 0377}},
    // extended arithmetic
    {"mul #3,r2\ndiv (r1),r0\nash #-2,r0\nashc r1,r2\nxor r1,(r2)",
     0,
     {070227, 3, 071011, 072027, 0177776, 073201, 074112}},
    {"1$: sob r0,1$", 0, {077001}},
    // branches, both directions and their limits
    {"1$: br 1$", 0, {000777}},
    {"br .+2\nbr .+256.\nbr .-254.", 0, {000400, 000577, 000600}},
    {"bne x\nbeq x\nbge x\nblt x\nbgt x\nble x\nx:", 0, {001005, 001404, 002003, 002402, 003001, 003400}},
    {"bpl x\nbmi x\nbhi x\nblos x\nbvc x\nbvs x\nbcc x\nbcs x\nbhis x\nblo x\nx:",
     0,
     {0100011, 0100410, 0101007, 0101406, 0102005, 0102404, 0103003, 0103402, 0103001, 0103400}},
    // a branch at the top of memory reaches past 0177777 to 0
    {". = 177776\nbr 0", 0177776, {000400}},
    // trap group and HALT-mode instructions
    {"halt\nwait\nrti\nbpt\niot\nreset\nrtt\nmfpt", 0, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"emt\nemt 12\ntrap 377", 0, {0104000, 0104012, 0104777}},
    {"start\nstep\nrd\nurd\nrdpc\nrdps\nuwr\nwrpc\nwrps", 0, {010, 014, 020, 021, 022, 024, 031, 032, 034}},
    {"rd (SEL),R0\nurd (R5)+,R0\nrdpc PC',R0\nrdps PSW',R0\nuwr R0,-(R5)\nwrpc R0,PC'\nwrps R0,PSW'",
     0,
     {020, 021, 022, 024, 031, 032, 034}},
    // condition codes, by every kind of name
    {"nop\nclc\nclv\nclz\ncln\nccc\nsec\nsev\nsez\nsen\nscc\nclcv\nsevn\nclzn\nsenzvc",
     0,
     {0240, 0241, 0242, 0244, 0250, 0257, 0261, 0262, 0264, 0270, 0277, 0243, 0272, 0254, 0277}},
    {"float", 0, {075000}},
    // the disassembler's notation
    {"MOV   #$029C,R0", 01000, {012700, 001234}},
    {"MOV   ($0248),($028A)", 01004, {016767, 000100, 000200}},
    {"JSR   $0220", 01014, {004767, 000020}},
    {"MOV   $0(R5),R1", 0, {016501, 0}},
    {"ASH   #-$2,R0", 0, {072027, 0177776}},
    {"AND   #$FFF8,R1", 0, {042701, 000007}},
    {"ANDB  #$F8,R1", 0, {0142701, 0177407}},
    {"OR    #$0007,R1\nORB R0,R1", 0, {052701, 7, 0150001}},
    {"PUSH  R1\nPOP   R1\nPUSHB R0\nPOPB  R0", 0, {010146, 012601, 0110046, 0112600}},
    {"BR    $0000", 0, {000777}},
    {"SOB   R1,$0184", 01000, {077177}},
    {"MOV   ($0200),R1", 01000, {016701, 0177774}},
    {"MOV   -$2(R5),@-$8000(R4)", 0, {016574, 0177776, 0100000}},
    {"JMP   #-$2\nJMP (#$1000)\nCLR @($0204)", 01000, {000127, 0177776, 000137, 010000, 005077, 0177770}},
    // data directives
    {".word 1,-1,177777\n.word\n.word 1,,2", 0, {1, 0177777, 0177777, 0, 1, 0, 2}},
    {".byte 1,2,3,-1", 0, {01001, 0177403}},
    {".ascii /AB/\n.asciz \"C;\"<15>", 0, {041101, 035503, 015}},
    {".byte 1\n.even\n.word 2\n.even\n.word 3", 0, {1, 2, 3}},
    {".blkb 3\n.even\n.blkw 2\n.word 7", 0, {0, 0, 0, 0, 7}},
    {".org 4\n.word 1\n. = 10\n.word 2", 0, {0, 0, 1, 0, 2}},
    {"x: .word x,.,y\ny:", 01000, {01000, 01002, 01006}},
    {".word 1\n.end\n.word 2", 0, {1}},
    // expressions
    {".word 1+2*3, (1+2)*3, <1+2>*3, 10-4-3, 100/3, -100/3", 0, {7, 9, 9, 1, 025, 0177753}},
    {".word 7&3|10, 7!10, ~0, -1, ^C7, --5", 0, {013, 017, 0177777, 0177777, 0177770, 5}},
    {".word 10., $1F, ^X1F, ^D10, ^O17, ^B101, 'A, \"AB", 0, {012, 037, 037, 012, 017, 5, 0101, 041101}},
    {"a = 5\nb = a*2\n.word a,b,c\nc = b+1", 0, {5, 012, 013}},
    {"a = 1\na = a+1\n.word a", 0, {2}},
    {". = 1000\nlbl:\n.word lbl-.", 01000, {0}},
    // local labels live between ordinary labels
    {"a: 1$: br 2$\n2$: br 1$\nb: 1$: br 1$", 0, {000400, 000776, 000777}},
    {"1$: halt\nnext: 1$: br 1$", 0, {0, 000777}},
    // case and layout
    {"\tMOV\tR1 , R2\t; tab-separated\nLBL::\tHALT\n\n   ; only a comment\n", 0, {010102, 0}},
    {"x:y: .word x,y", 0, {0, 0}},
    {"MovB (R1)+ , @-(Sp)", 0, {0112156}},
    {"cmpb r0,#';\nmov #'A,r0 ; 'B", 0, {0120027, 073, 012700, 0101}},
    {"mov #' , r0\n.word \"A , ' ", 0, {012700, 040, 020101, 040}},
};

// The sources are assembled one by one, each on its own, so labels and the location counter do not
// carry over between rows.
TEST(AssemblerEncoding, TableOfSources) {
    for (const EncodingCase& row : encodingCases) {
        const AssemblyResult result = assemble(row.source, row.origin);
        // A source that does not assemble ends the whole test here, as it has no words to compare;
        // a wrong word further down is noted and the loop goes on.
        ASSERT_TRUE(result.ok()) << row.source << "\n" << result.errorText();
        // Two kinds of row need some arithmetic. A branch holds the distance in words from the
        // address after it: `br .-254.` is (-254 - 2) / 2 = -128, the farthest back, giving
        // 000600, and `br .+256.` is 127, giving 000577. AND has no instruction of its own and
        // becomes BIC with the mask inverted, so #$FFF8 is stored as 000007 and the byte form's
        // #$F8 as 0177407.
        EXPECT_EQ(wordsOf(result), row.words) << row.source;
        EXPECT_EQ(result.origin, row.origin);
    }
}

// SOB holds a six-bit count of words to go back from the address after it. The block is 076 = 62
// words and SOB itself is one more, so the count is 63 = 077, the largest that fits; with r3 in
// bits 6 to 8 the word is 077377.
TEST(AssemblerEncoding, SobReachesSixtyThreeWordsBack) {
    const AssemblyResult result = assemble("1$: .blkw 76\nsob r3,1$", 0);
    ASSERT_TRUE(result.ok()) << result.errorText();
    // The reserved block is expected to read as zeros, 62 words of them, ahead of the instruction.
    std::vector<uint16_t> expected(076, 0);
    expected.push_back(077377);
    EXPECT_EQ(wordsOf(result), expected);
}

// Checks that the image is laid out from the origin, that gaps take the fill byte, and that the
// image is padded to the length asked for.
TEST(AssemblerImage, OriginLengthAndFill) {
    AssemblyOptions options;
    options.origin = 01000;
    options.length = 8;
    options.fill = 0377;
    const AssemblyResult result = assemble("mov #1,r0\n. = 1006\n.byte 2", options);
    ASSERT_TRUE(result.ok()) << result.errorText();
    // The MOV takes 01000 to 01003 as 012700 and 1, low bytes first. Setting the location counter
    // to 01006 skips two bytes, the 2 follows, and the byte at 01007 is padding up to the length
    // of 8.
    const std::vector<uint8_t> expected = {0300, 025, 1, 0, 0377, 0377, 2, 0377};
    EXPECT_EQ(result.image, expected);
    // word and byte take addresses in the program's memory, not offsets into the image, so the
    // first word is asked for at the origin. The image covers 01000 to 01007, which puts 01010
    // just past its end.
    EXPECT_EQ(result.word(01000), 012700);
    EXPECT_EQ(result.byte(01010), 0377); // outside the image: the fill
}

// With no length given, the image must reach as far as the location counter did, even though no
// data follows the block: 2 bytes for the word and 3 * 2 reserved make 8.
TEST(AssemblerImage, ReservedSpaceAtTheEndBelongsToTheImage) {
    const AssemblyResult result = assemble(".word 1\n.blkw 3", 0);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.image.size(), 8u);
}

// Labels and assigned names are both symbols, and a lookup ignores case. The third line carries a
// label and an assignment together; its 12 is octal, hence 012.
TEST(AssemblerImage, SymbolsAreListedAndFoundInAnyCase) {
    const AssemblyResult result = assemble("start: halt\nloop: br loop\n1$: count = 12\n", 02000);
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.symbol("START"), 02000);
    EXPECT_EQ(result.symbol("loop"), 02002);
    EXPECT_EQ(result.symbol("Count"), 012);
    // A local label is not offered as a symbol, so asking for it gives the same empty result as
    // asking for a name that was never defined.
    EXPECT_EQ(result.symbol("1$"), std::nullopt);
    EXPECT_EQ(result.symbol("nothing"), std::nullopt);
}

// The expected texts include the exact column spacing, so a change to the listing's layout has to
// be made here too.
TEST(AssemblerListing, ShowsAddressWordsAndSource) {
    AssemblyOptions options;
    options.origin = 01000;
    options.listing = true;
    const AssemblyResult result = assemble("start: mov #1234,r0 ; load\n.word 1,2,3,4\n", options);
    ASSERT_TRUE(result.ok());
    // A listing line holds the source line number, the address, the words and then the source text
    // as written, its comment included.
    EXPECT_NE(result.listing.find("    1  001000  012700 001234         start: mov #1234,r0 ; load\n"),
              std::string::npos)
        << result.listing;
    // Three words fit on a line. The fourth goes on a line of its own without source text, under
    // its own address: 01004 + 3 * 2 = 01012.
    EXPECT_NE(result.listing.find("    2  001004  000001 000002 000003  .word 1,2,3,4\n       001012  000004 \n"),
              std::string::npos)
        << result.listing;
    // The symbol table gives names in upper case, though the source has this one in lower case.
    EXPECT_NE(result.listing.find("START       001000"), std::string::npos) << result.listing;
}

// One faulty source, the line, counted from 1, that the error must name, and text its message must
// contain.
struct ErrorCase {
    const char* source;
    int line;
    const char* message; // a part of the message text
};

// Each row may hold one fault only, because the test accepts exactly one error. The range rows sit
// just past the limits: `.blkw 200` reserves 128 words, so the branch over it would need an offset
// of 128 where 127 is the most. In `x: br 1$` the ordinary label x has ended the range in which 1$
// was known.
const ErrorCase errorCases[] = {
    {"foo r0", 1, "unknown mnemonic 'FOO'"},
    {"halt\n.frob 1", 2, "unknown directive '.FROB'"},
    {"br nowhere", 1, "undefined symbol 'NOWHERE'"},
    {"mov #x+1,r0", 1, "undefined symbol 'X'"},
    {"1$: halt\nx: br 1$", 2, "undefined symbol '1$'"},
    {"a: halt\na: halt", 2, "doubly defined label 'A' (first defined on line 1)"},
    {"a = 1\na: halt", 2, "doubly defined label 'A'"},
    {"a: halt\na = 1", 2, "doubly defined 'A'"},
    {"r0: halt", 1, "register name 'R0' used as a label"},
    {"br 1$\n.blkw 200\n1$: halt", 1, "branch target out of range"},
    {"1$: .blkw 201\nbr 1$", 2, "branch target out of range"},
    {"br 3", 1, "odd branch target"},
    {"sob r0,1$\nhalt\n1$: halt", 1, "sob target out of range"},
    {"1$: .blkw 100\nsob r0,1$", 2, "sob target out of range"},
    {"sob 1$,1$\n1$:", 1, "register expected"},
    {"mov r0", 1, "two operands expected"},
    {"clr", 1, "one operand expected"},
    {"halt r0", 1, "no operands expected"},
    {"clr @", 1, "bad operand '@'"},
    {"clr (r1)x+", 1, "bad operand '(r1)x+'"},
    {"clr @(#100)", 1, "cannot be deferred"},
    {"mov #,r0", 1, "empty expression"},
    {"mov #1+,r0", 1, "missing operand in expression"},
    {".word 1 2", 1, "unexpected '2' in expression"},
    {".word 9", 1, "bad number '9'"},
    {".word 12ab", 1, "bad number '12ab'"},
    {".word (1+2", 1, "missing ')'"},
    {".word 1/0", 1, "division by zero"},
    {".word r1+2", 1, "register R1 in an expression"},
    {".word 200000", 1, "does not fit in a word"},
    {".byte 400", 1, "does not fit in a byte"},
    {"emt 400", 1, "code out of range"},
    {"mark 100", 1, "mark count out of range"},
    {"rdpc r1,r0", 1, "operands must be PC',R0 or none"},
    {"and r0,r1", 1, "AND takes an immediate mask"},
    {".byte 1\nhalt", 2, "instruction at odd address 000001"},
    {".byte 1\n.word 1", 2, "word at odd address"},
    {".blkw n\nn = 2", 1, ".BLKW uses 'N', which is not defined above"},
    {". = later\nlater:", 1, "'.' set from 'LATER', which is not defined above"},
    {". = 177776\n.word 1,2", 2, "location counter past 0177777"},
    {".ascii /abc", 1, "unterminated string"},
    {"x = 5 +", 1, "missing operand in expression"},
    {"123: halt", 1, "bad label '123'"},
    {"mov r0,x junk\nx:", 1, "unexpected 'j' in expression"},
    {". = 0\n.word 1", 2, "address 000000 does not fit in the image (from 001000)"},
};

TEST(AssemblerErrors, EachNamesItsLine) {
    for (const ErrorCase& row : errorCases) {
        AssemblyOptions options;
        options.fileName = "prog.s";
        // The origin is chosen by the expected message: a row that mentions "from 001000" is
        // assembled at 01000, so that address 0 lies below the image, and the others at 0. A new
        // row with that text gets the same origin.
        options.origin = std::string(row.message).find("from 001000") != std::string::npos ? 01000 : 0;
        const AssemblyResult result = assemble(row.source, options);
        ASSERT_FALSE(result.ok()) << row.source;
        // One fault must not set off further errors. This has to stop the test when it fails,
        // since the lines below index the first error.
        ASSERT_EQ(result.errors.size(), 1u) << row.source << "\n" << result.errorText();
        EXPECT_EQ(result.errors[0].line, row.line) << row.source;
        EXPECT_NE(result.errors[0].text.find(row.message), std::string::npos)
            << row.source << "\n got: " << result.errors[0].text;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix such as "prog.s:2: error: ".
        EXPECT_EQ(result.errors[0].formatted().rfind("prog.s:" + std::to_string(row.line) + ": error: ", 0), 0u);
        // A failed assembly hands back no partial image.
        EXPECT_TRUE(result.image.empty()) << row.source;
    }
}

// Four bytes from origin 0 hold addresses 0 to 3. The words 1 and 2 fill them, so the 3 on the
// second line is the first thing outside, at 000004, and is reported once.
TEST(AssemblerErrors, ImageThatDoesNotFitItsLength) {
    AssemblyOptions options;
    options.fileName = "rom.s";
    options.length = 4;
    const AssemblyResult result = assemble(".word 1\n.word 2,3\n", options);
    ASSERT_EQ(result.errors.size(), 1u) << result.errorText();
    EXPECT_EQ(result.errors[0].formatted(), "rom.s:2: error: address 000004 does not fit in the image (000000-000003)");
}

// Assembly goes on after a wrong line, so both bad mnemonics are reported in source order and the
// good line between them adds nothing.
TEST(AssemblerErrors, EveryWrongLineIsReported) {
    const AssemblyResult result = assemble("foo\nhalt\nbar r1\n", 0);
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0].line, 1);
    EXPECT_EQ(result.errors[1].line, 3);
}

// 0170000 + 010001 = 0200001, one byte more than the 16-bit address space holds; a length of
// 010000 would end exactly at 0177777. The source itself is correct, so the single error comes
// from the options.
TEST(AssemblerErrors, OriginAndLengthPastTheAddressSpace) {
    AssemblyOptions options;
    options.origin = 0170000;
    options.length = 010001;
    const AssemblyResult result = assemble("halt", options);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_NE(result.errors[0].text.find("runs past 0177777"), std::string::npos);
}

} // namespace

} // namespace korvalith
