// pdp11asm run as a process: images, listings, messages and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace korvalith {

namespace {

// Each test runs the assembler executable as a child process in a fresh directory and judges it
// from outside: by exit status, by captured stdout and stderr, and by the files it leaves. A test
// puts source text there with write, calls run, then looks at the results through read and exists.
// The helpers take names relative to the directory, and run changes into it first, so the tool
// sees the same short names and repeats them in its messages.
class Pdp11AsmTool : public testing::Test {
protected:
    // Filled by SetUp. If mkdtemp fails, the fatal assertion there keeps the test body from
    // running, so a body can rely on a real directory.
    std::string directory;

    void SetUp() override {
        // An array, not a pointer to a literal: mkdtemp writes the chosen name over the six X's in
        // place.
        char pattern[] = "/tmp/pdp11asm_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string path(const std::string& name) const { return directory + "/" + name; }

    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the tool can be started on it.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string; exists tells a missing file from an
    // empty one.
    std::string read(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::ifstream(path(name)).good(); }

    // Runs the tool in the test's directory; returns its exit status.
    int run(const std::string& arguments, std::string* errors = nullptr) const {
        // The arguments go in unquoted, so the shell splits them and a test can do its own
        // quoting: "-o ''" passes an empty argument. PDP11ASM_PATH must be a string literal, since
        // it is joined to its neighbours by literal concatenation. Each run overwrites stdout.txt
        // and stderr.txt.
        const std::string command =
            "cd '" + directory + "' && '" PDP11ASM_PATH "' " + arguments + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        if (errors)
            *errors = read("stderr.txt");
        // std::system returns a wait status with the exit code packed inside, so it has to be
        // decoded. -1 stands for an end without an exit code and equals none of the expected 0, 1
        // and 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The program takes 6 of the 8 bytes: 012700 000001 for the mov, and 000775 for the br, which
// counts -3 words back from 001006 to 001000. The last two bytes are fill.
TEST_F(Pdp11AsmTool, ImageWithOriginLengthFillAndListing) {
    write("prog.s", "start: mov #1,r0\n       br start\n");
    std::string errors;
    ASSERT_EQ(run("-o prog.img --origin 01000 --length 8 --fill 0xFF --listing prog.lst prog.s", &errors), 0) << errors;
    EXPECT_EQ(errors, "");
    const std::string image = read("prog.img");
    // The explicit size of 8 is needed because the fourth byte is zero; without it the string
    // would end after three bytes.
    EXPECT_EQ(image, std::string("\xC0\x15\x01\x00\xFD\x01\xFF\xFF", 8));
    const std::string listing = read("prog.lst");
    EXPECT_NE(listing.find("001000  012700 000001"), std::string::npos) << listing;
    EXPECT_NE(listing.find("001004  000775"), std::string::npos) << listing;
}

// The options read numbers as the prompt and the scripts do: marked
// hexadecimal, octal and decimal, besides the bare decimal and C's octal.
TEST_F(Pdp11AsmTool, OptionNumbersInEveryForm) {
    write("prog.s", "start: br start\n");
    // All six spell 512, which is 01000. The last one carries its own single quotes so that the
    // shell does not expand $2.
    for (const char* origin : {"512", "512.", "01000", "0o1000", "0x200", "'$200'"}) {
        SCOPED_TRACE(origin);
        std::string errors;
        ASSERT_EQ(run(std::string("-o prog.img --listing prog.lst --origin ") + origin + " prog.s", &errors), 0)
            << errors;
        // A branch to itself is 000777 at any address, so it is the address column that shows the
        // origin was understood.
        EXPECT_NE(read("prog.lst").find("001000  000777"), std::string::npos) << read("prog.lst");
    }
}

// Without -o the output takes the source's name with .bin for its extension, and without --fill
// the bytes past the program are zero.
TEST_F(Pdp11AsmTool, DefaultOutputAndOptionsWithEquals) {
    write("rom.asm", ".word 1\n");
    ASSERT_EQ(run("--length=16384 rom.asm"), 0);
    const std::string image = read("rom.bin");
    ASSERT_EQ(image.size(), 16384u);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[16383], 0);
}

// The source is written to bad.s, which is why the messages begin with that name.
struct SourceError {
    const char* source;
    const char* firstLine; // the first line of stderr
};

// Counts in the sources are octal. In the branch row .blkw 200 is 128 words, so br sits at 000400
// and counts from 000402: 258 bytes back is -129 words, one more than a branch reaches. In the
// last row 10001 is 4097 words, one past the 8192 bytes given by --length, so the first address
// that does not fit is 020000.
const SourceError sourceErrors[] = {
    {"halt\nfoo r1\n", "bad.s:2: error: unknown mnemonic 'FOO'"},
    {"br there\n", "bad.s:1: error: undefined symbol 'THERE'"},
    {"x: halt\nx: halt\n", "bad.s:2: error: doubly defined label 'X' (first defined on line 1)"},
    {"1$: .blkw 200\nbr 1$\n", "bad.s:2: error: branch target out of range (-129 words)"},
    {"sob r0,1$\nhalt\n1$:\n", "bad.s:1: error: sob target out of range (0 to 63 words back)"},
    {"mov (r1)x+,r0\n", "bad.s:1: error: bad operand '(r1)x+'"},
    {".word 1+*2\n", "bad.s:1: error: unexpected '*' in expression"},
    {".blkw 10001\n", "bad.s:1: error: address 020000 does not fit in the image (000000-017777)"},
};

TEST_F(Pdp11AsmTool, SourceErrorsNameFileAndLine) {
    for (const SourceError& row : sourceErrors) {
        write("bad.s", row.source);
        // The rows share one directory; removing the image first makes the check below speak for
        // this row alone.
        std::remove(path("bad.bin").c_str());
        std::string errors;
        EXPECT_EQ(run("--length 8192 bad.s", &errors), 1) << row.source;
        // Only the first line is compared, so further messages after it do not matter.
        EXPECT_EQ(errors.substr(0, errors.find('\n')), row.firstLine) << row.source;
        EXPECT_FALSE(exists("bad.bin")) << row.source;
    }
}

TEST_F(Pdp11AsmTool, FileErrorsExitWithOne) {
    std::string errors;
    EXPECT_EQ(run("missing.s", &errors), 1);
    // rfind with position 0 matches at the very start or not at all. What follows the file name,
    // such as the system's reason, is left open.
    EXPECT_EQ(errors.rfind("pdp11asm: cannot read missing.s", 0), 0u) << errors;
    write("ok.s", "halt\n");
    EXPECT_EQ(run("-o no/such/dir/ok.bin ok.s", &errors), 1);
    EXPECT_EQ(errors.rfind("pdp11asm: cannot write no/such/dir/ok.bin", 0), 0u) << errors;
}

// Status 2 is for a wrong command line, 1 for trouble with files or source. ok.s is valid, so a
// failure here comes from the arguments.
TEST_F(Pdp11AsmTool, UsageErrorsExitWithTwo) {
    write("ok.s", "halt\n");
    // Several rows sit just past a limit: 0200000 is one more than 0177777, and 256 one more than
    // 0377. Origin 0170000 with length 010000 would end exactly at 0177777, so 010001 is a byte
    // too long. With -o ok.sym the symbol file would get the same name as the output.
    const struct {
        const char* arguments;
        const char* message;
    } rows[] = {
        {"", "pdp11asm: no source file"},
        {"--frob ok.s", "pdp11asm: unknown option '--frob'"},
        {"ok.s other.s", "pdp11asm: only one source file"},
        {"--origin xyz ok.s", "pdp11asm: bad origin 'xyz': 'xyz' is not a number (decimal 31 or 31.; hexadecimal "
                              "0x1F or $1F; octal 0o17 or 017)"},
        {"--origin 0200000 ok.s", "pdp11asm: bad origin '0200000': at most 0177777"},
        {"--origin 0o200000 ok.s", "pdp11asm: bad origin '0o200000': at most 0177777"},
        {"--length -1 ok.s", "pdp11asm: bad length '-1': '-1' is not a number (decimal 31 or 31.; hexadecimal 0x1F "
                             "or $1F; octal 0o17 or 017)"},
        {"--fill 256 ok.s", "pdp11asm: bad fill '256': at most 0377"},
        {"--fill 0x100 ok.s", "pdp11asm: bad fill '0x100': at most 0377"},
        {"ok.s --length", "pdp11asm: --length needs a value"},
        {"-o '' ok.s", "pdp11asm: -o needs a file name"},
        {"--origin 0170000 --length 010001 ok.s", "pdp11asm: origin + length runs past 0177777"},
        {"--start 01000 ok.s", "pdp11asm: --start is for a disk: give --disk DISK too"},
        {"--disk ok.dsk --start=-2 ok.s", "pdp11asm: bad start address '-2': '-2' is not a number (decimal 31 or "
                                          "31.; hexadecimal 0x1F or $1F; octal 0o17 or 017)"},
        {"--disk= ok.s", "pdp11asm: --disk needs a file name"},
        {"-o ok.sym ok.s", "pdp11asm: the symbol file would overwrite ok.sym: name the output otherwise"},
    };
    for (const auto& row : rows) {
        std::string errors;
        EXPECT_EQ(run(row.arguments, &errors), 2) << row.arguments;
        // One line of what is wrong and where the usage is, not the usage.
        EXPECT_EQ(errors, std::string(row.message) + "\nTry 'pdp11asm --help' for more information.\n")
            << row.arguments;
    }
    std::string errors;
    // Help that was asked for is a success: status 0, with the text on stdout instead of stderr.
    EXPECT_EQ(run("-h", &errors), 0);
    EXPECT_EQ(read("stdout.txt").rfind("usage: pdp11asm", 0), 0u);
}

// The boot header's words, little-endian, at the start of the disk.
uint16_t wordAt(const std::string& bytes, size_t at) {
    // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended where char is
    // signed, which would spoil the high half. The caller makes sure that at + 1 is inside the
    // string.
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// Expects a disk of 819200 bytes: an eight-byte signature, then the words load, length, start and
// checksum at 010, 012, 014 and 016, and the program itself from byte 512.
TEST_F(Pdp11AsmTool, DiskBootsFromTheFirstOrgAndTheLabelStart) {
    const struct {
        const char* source;
        const char* arguments;
        uint16_t load, length, start;
    } rows[] = {
        // the first .org is the load address, START the start
        {"  .org 0100000\ndata: .word 7\nstart: br start\n", "", 0100000, 4, 0100002},
        // ". =" counts as .org; no START: the program starts where it loads
        {"  . = 02000\nloop: br loop\n", "", 02000, 2, 02000},
        // --origin wins over nothing; --start over START
        {"go: halt\nstart: br go\n", "--origin 01000 --start 01000", 01000, 4, 01000},
        // a start label in lower case is START all the same
        {"  .org 04000\n  .word 0\nStart: br Start\n", "", 04000, 4, 04002},
        // START as an assigned name is no label: the load address
        {"start = 04002\n  .org 04000\n  .word 0, 0\n", "", 04000, 4, 04000},
    };
    for (const auto& row : rows) {
        write("prog.s", row.source);
        std::remove(path("prog.dsk").c_str());
        std::string errors;
        ASSERT_EQ(run(std::string(row.arguments) + " prog.s --disk prog.dsk", &errors), 0) << row.source << errors;
        const std::string disk = read("prog.dsk");
        // Fatal, because the reads below index into the disk without checking.
        ASSERT_EQ(disk.size(), 819200u) << row.source;
        EXPECT_EQ(disk.substr(0, 8), "KORVDEMO") << row.source;
        EXPECT_EQ(wordAt(disk, 010), row.load) << row.source;
        EXPECT_EQ(wordAt(disk, 012), row.length) << row.source;
        EXPECT_EQ(wordAt(disk, 014), row.start) << row.source;
        // The checksum is the sum of the program's words modulo 65536. In the first row that is
        // 000007 + 000777 = 001006. Stepping by two relies on the even lengths in the table.
        uint16_t sum = 0;
        for (size_t i = 0; i < row.length; i += 2)
            sum = uint16_t(sum + wordAt(disk, 512 + i));
        EXPECT_EQ(wordAt(disk, 016), sum) << row.source;
        EXPECT_FALSE(exists("prog.bin")) << "a disk alone unless -o asks for the image too";
    }
}

TEST_F(Pdp11AsmTool, ProgramThatCannotBootWritesNothing) {
    // These sources assemble; it is the boot check that refuses them. In the third row the first
    // word still fits at 0157776, but the second lands on 0160000, where the I/O page begins. In
    // the fifth the program covers only 001000-001001, so 02000 lies outside.
    const struct {
        const char* source;
        const char* arguments;
        const char* problem;
    } rows[] = {
        {"start: halt\n", "", "the load address is below 001000 (load address 000000, 2 bytes, start 000000)"},
        {"  .org 0100\nstart: halt\n", "", "the load address is below 001000"},
        {"  .org 0157776\n  .word 1, 2\n", "", "the program runs into the I/O page"},
        {"  .org 01000\n  halt\n", "--start 01001", "the start address is odd"},
        {"  .org 01000\n  halt\n", "--start 02000", "the start address is outside the program"},
        {"  .org 01000\n", "", "the program is empty"},
    };
    for (const auto& row : rows) {
        write("bad.s", row.source);
        std::string errors;
        EXPECT_EQ(run(std::string(row.arguments) + " --disk bad.dsk bad.s", &errors), 1) << row.source;
        // The problem is matched as a prefix, so only the first row has to spell out the details
        // in parentheses.
        EXPECT_EQ(errors.rfind(std::string("pdp11asm: bad.s cannot boot: ") + row.problem, 0), 0u) << errors;
        EXPECT_FALSE(exists("bad.dsk")) << row.source;
        EXPECT_FALSE(exists("bad.sym")) << row.source;
    }
    // A byte below the first .org has no place on the disk.
    write("below.s", "  .org 02000\nstart: halt\n  .org 01000\n  .word 5\n");
    std::string errors;
    EXPECT_EQ(run("--disk below.dsk below.s", &errors), 1);
    EXPECT_EQ(errors.rfind("below.s:4: error: address 001000 does not fit in the image (from 002000)", 0), 0u)
        << errors;
    EXPECT_FALSE(exists("below.dsk"));
}

TEST_F(Pdp11AsmTool, SymbolFileBesideTheOutput) {
    write("prog.s", "cr = 15\n  .org 01000\nstart: mov #cr,r0\n1$: br 1$\nnext: next2: halt\n");
    ASSERT_EQ(run("prog.s"), 0);
    // The mov takes two words, so 1$ is at 001004 and the halt at 001006. Two labels on one
    // statement get a line each, with the same address.
    const char expected[] = "; pdp11asm symbols of prog.s\n"
                            "; octal address, label\n"
                            "001000 START\n"
                            "001006 NEXT\n"
                            "001006 NEXT2\n";
    // Labels only: no assigned names, no local labels.
    EXPECT_EQ(read("prog.sym"), expected);
    std::remove(path("prog.sym").c_str());
    ASSERT_EQ(run("-o out.img prog.s"), 0);
    // The symbol file follows the output's name, not the source's: out.img gives out.sym, and
    // boot.dsk gives boot.sym.
    EXPECT_EQ(read("out.sym"), expected);
    ASSERT_EQ(run("--disk boot.dsk prog.s"), 0);
    EXPECT_EQ(read("boot.sym"), expected);
    // A name without an extension takes one.
    ASSERT_EQ(run("-o image prog.s"), 0);
    EXPECT_EQ(read("image.sym"), expected);
    std::string errors;
    EXPECT_EQ(run("-o ok.bin --disk no/such/dir/x.dsk prog.s", &errors), 1);
    EXPECT_EQ(errors.rfind("pdp11asm: cannot write no/such/dir/x.dsk", 0), 0u) << errors;
}

} // namespace

} // namespace korvalith
