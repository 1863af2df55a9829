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

// Gives each test a scratch directory of its own and runs the built assembler inside it. A test
// writes its sources, calls run, then reads back the files and messages; googletest calls SetUp
// and TearDown around every test, so no file passes from one test to another.
class Pdp11AsmTool : public testing::Test {
protected:
    std::string directory;

    void SetUp() override {
        // A writable array, because mkdtemp puts the directory's real name in place of the X
        // characters.
        char pattern[] = "/tmp/pdp11asm_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    std::string path(const std::string& name) const { return directory + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        // The temporary stream is closed at the end of the statement, so the text is on file
        // before the tool starts.
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::ifstream(path(name)).good(); }

    // Runs the tool in the test's directory; returns its exit status.
    int run(const std::string& arguments, std::string* errors = nullptr) const {
        // PDP11ASM_PATH must be a string literal, as it is joined to its neighbours by the
        // preprocessor's usual concatenation. The arguments are left to the shell to split, which
        // lets a test pass '' as an empty one; starting in the directory keeps file names in
        // messages short.
        const std::string command =
            "cd '" + directory + "' && '" PDP11ASM_PATH "' " + arguments + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        if (errors)
            *errors = read("stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(Pdp11AsmTool, ImageWithOriginLengthFillAndListing) {
    write("prog.s", "start: mov #1,r0\n       br start\n");
    std::string errors;
    ASSERT_EQ(run("-o prog.img --origin 01000 --length 8 --fill 0xFF --listing prog.lst prog.s", &errors), 0) << errors;
    EXPECT_EQ(errors, "");
    const std::string image = read("prog.img");
    // The words are 012700, 1 and 000775, low bytes first, then two fill bytes up to length 8. The
    // branch at 01004 goes from 01006 back to 01000, which is -3 words. The explicit 8 is needed
    // because the literal contains a zero byte.
    EXPECT_EQ(image, std::string("\xC0\x15\x01\x00\xFD\x01\xFF\xFF", 8));
    const std::string listing = read("prog.lst");
    EXPECT_NE(listing.find("001000  012700 000001"), std::string::npos) << listing;
    EXPECT_NE(listing.find("001004  000775"), std::string::npos) << listing;
}

// Without -o the output is named after the source with .bin as its extension. The length here is
// decimal, and the padding is 0 when no fill is given.
TEST_F(Pdp11AsmTool, DefaultOutputAndOptionsWithEquals) {
    write("rom.asm", ".word 1\n");
    ASSERT_EQ(run("--length=16384 rom.asm"), 0);
    const std::string image = read("rom.bin");
    ASSERT_EQ(image.size(), 16384u);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[16383], 0);
}

struct SourceError {
    const char* source;
    const char* firstLine; // the first line of stderr
};

// The sources count in octal and --length in decimal: 8192 bytes end at 017777, and `.blkw 10001`
// reserves 8194, so 020000 is the first address outside. The branch row goes back over 128
// reserved words and itself, hence -129.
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
        // The rows share one directory, so an output left by an earlier row would spoil the check
        // below that none was written.
        std::remove(path("bad.bin").c_str());
        std::string errors;
        EXPECT_EQ(run("--length 8192 bad.s", &errors), 1) << row.source;
        EXPECT_EQ(errors.substr(0, errors.find('\n')), row.firstLine) << row.source;
        EXPECT_FALSE(exists("bad.bin")) << row.source;
    }
}

// A file that cannot be read or written gives status 1, as a source error does. The messages are
// compared by their beginning, so whatever follows the file name is accepted.
TEST_F(Pdp11AsmTool, FileErrorsExitWithOne) {
    std::string errors;
    EXPECT_EQ(run("missing.s", &errors), 1);
    EXPECT_EQ(errors.rfind("pdp11asm: cannot read missing.s", 0), 0u) << errors;
    write("ok.s", "halt\n");
    EXPECT_EQ(run("-o no/such/dir/ok.bin ok.s", &errors), 1);
    EXPECT_EQ(errors.rfind("pdp11asm: cannot write no/such/dir/ok.bin", 0), 0u) << errors;
}

// A wrong command line gives status 2, apart from the 1 for sources and files. Since ok.s exists
// and assembles, its rows can fail only by their arguments; 0200000 and 256 are the first values
// too large for an address and a byte.
TEST_F(Pdp11AsmTool, UsageErrorsExitWithTwo) {
    write("ok.s", "halt\n");
    const struct {
        const char* arguments;
        const char* message;
    } rows[] = {
        {"", "pdp11asm: no source file"},
        {"--frob ok.s", "pdp11asm: unknown option '--frob'"},
        {"ok.s other.s", "pdp11asm: only one source file"},
        {"--origin xyz ok.s", "pdp11asm: bad origin 'xyz'"},
        {"--origin 0200000 ok.s", "pdp11asm: bad origin '0200000'"},
        {"--length -1 ok.s", "pdp11asm: bad length '-1'"},
        {"--fill 256 ok.s", "pdp11asm: bad fill '256'"},
        {"ok.s --length", "pdp11asm: --length needs a value"},
        {"-o '' ok.s", "pdp11asm: -o needs a file name"},
        {"--origin 0170000 --length 010001 ok.s", "pdp11asm: origin + length runs past 0177777"},
    };
    for (const auto& row : rows) {
        std::string errors;
        EXPECT_EQ(run(row.arguments, &errors), 2) << row.arguments;
        EXPECT_EQ(errors.substr(0, errors.find('\n')), row.message) << row.arguments;
        // The usage text comes after the message, which the line above requires to be first.
        EXPECT_NE(errors.find("usage: pdp11asm"), std::string::npos) << row.arguments;
    }
}

} // namespace

} // namespace korvalith
