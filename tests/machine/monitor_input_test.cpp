// The monitor's input: the number after a command ("%x%*c") and one
// prompt's reply ("%c", then the number unless the command is the line
// feed), from a text and from a stream, and against the C library's own
// fscanf.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "machine/monitor.h"

namespace korvalith {

namespace {

// Turns the enumerator into words so that a failed EXPECT_STREQ prints readable text instead of a
// bare number. The switch has no default, so a compiler that checks enum switches can point out an
// enumerator added later; "?" is what a value outside the three would give.
const char* readName(NumberRead read) {
    switch (read) {
    case NumberRead::converted:
        return "converted";
    case NumberRead::notHexadecimal:
        return "not hexadecimal";
    case NumberRead::endOfInput:
        return "end of input";
    }
    return "?";
}

// Drains the input through readInputCharacter, so it must come after the read under test, and a
// second call on the same input finds nothing left.
std::string rest(MonitorInput& input) {
    std::string text;
    // c is an int and not a char, so that EOF stays distinct from the bytes of the input, which
    // include 0xA0 and 0 in the cases below.
    for (int c; (c = readInputCharacter(input)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// No case below converts to this value, so finding it afterwards shows that a failed read left the
// caller's variable alone.
constexpr uint32_t untouched = 0xDEADBEEF;

struct NumberCase {
    const char* name;
    // A std::string carries its own length, which the case with a zero byte needs: a plain C
    // string would end there.
    std::string input;
    NumberRead read;
    uint32_t value; // untouched when nothing is stored
    // What is unread after the number and the one character skipped behind it. When nothing
    // converts, nothing is skipped either: "  zz\n" loses its blanks but keeps "zz\n".
    std::string rest;
};

// The value is formed in 64 bits and then cut to 32. "-ffffffffffffffff" negates 2^64 - 1 to 1,
// while "-10000000000000000" is out of range, becomes all ones and is not negated. In "0x0x1" the
// number is 0x0, the second x is the skipped character and "1" remains.
const std::vector<NumberCase> numberCases = {
    {"digits and the line feed", "1000\nq", NumberRead::converted, 0x1000, "q"},
    {"upper and lower case", "aBcD\n", NumberRead::converted, 0xABCD, ""},
    {"leading blanks of every kind", " \t\n\v\f\r1f ", NumberRead::converted, 0x1F, ""},
    {"only one character is skipped after it", "12 34", NumberRead::converted, 0x12, "34"},
    {"the skipped character may be anything", "7g\n", NumberRead::converted, 7, "\n"},
    {"no character after it", "1234", NumberRead::converted, 0x1234, ""},
    {"0x prefix", "0x1F\n", NumberRead::converted, 0x1F, ""},
    {"0X prefix", "0X2a\n", NumberRead::converted, 0x2A, ""},
    {"0x with no digit reads 0, the next character skipped", "0xg\n", NumberRead::converted, 0, "\n"},
    {"0x at the end", "0x", NumberRead::converted, 0, ""},
    {"x only after a leading 0", "00x5", NumberRead::converted, 0, "5"},
    {"a second 0x ends the number", "0x0x1", NumberRead::converted, 0, "1"},
    {"plus sign", "+ff\n", NumberRead::converted, 0xFF, ""},
    {"minus one is all ones", "-1\n", NumberRead::converted, 0xFFFFFFFF, ""},
    {"minus with 0x", "-0x10\n", NumberRead::converted, 0xFFFFFFF0, ""},
    {"above 32 bits: the low 32 bits", "123456789a\n", NumberRead::converted, 0x3456789A, ""},
    {"the largest 64-bit number", "ffffffffffffffff ", NumberRead::converted, 0xFFFFFFFF, ""},
    {"beyond 64 bits counts as all ones", "10000000000000000 ", NumberRead::converted, 0xFFFFFFFF, ""},
    {"beyond 64 bits, negative, still all ones", "-10000000000000000 ", NumberRead::converted, 0xFFFFFFFF, ""},
    {"a negative 64-bit number wraps", "-ffffffffffffffff ", NumberRead::converted, 1, ""},
    {"minus 2^32: low 32 bits 0", "-100000000 ", NumberRead::converted, 0, ""},
    {"a letter stays unread", "  zz\n", NumberRead::notHexadecimal, untouched, "zz\n"},
    {"x without a 0", "x1\n", NumberRead::notHexadecimal, untouched, "x1\n"},
    {"a sign alone is consumed", "-\n", NumberRead::notHexadecimal, untouched, "\n"},
    {"two signs: the second stays", "+-1\n", NumberRead::notHexadecimal, untouched, "-1\n"},
    {"a blank after the sign", "- 1", NumberRead::notHexadecimal, untouched, " 1"},
    {"a sign at the end", "+", NumberRead::notHexadecimal, untouched, ""},
    {"a byte above 0x7F is no blank",
     "\xA0"
     "1",
     NumberRead::notHexadecimal, untouched,
     "\xA0"
     "1"},
    {"a zero byte",
     std::string("\0"
                 "1",
                 2),
     NumberRead::notHexadecimal, untouched,
     std::string("\0"
                 "1",
                 2)},
    {"nothing", "", NumberRead::endOfInput, untouched, ""},
    {"only blanks", " \n\n ", NumberRead::endOfInput, untouched, ""},
};

TEST(MonitorInput, NumbersFromAText) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.name);
        MonitorInput input{nullptr, c.input, 0};
        uint32_t value = untouched;
        EXPECT_STREQ(readName(readHexNumber(input, value)), readName(c.read));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(rest(input), c.rest);
    }
}

// A stream over the bytes of `text` (fmemopen refuses an empty buffer).
FILE* streamOf(const std::string& text) {
    FILE* stream = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream);
    // C requires a repositioning between writing and reading the same stream; this one also goes
    // back to the first byte. The caller closes the stream, which deletes the temporary file.
    std::rewind(stream);
    return stream;
}

// Runs the same table through a FILE*, so both sources must agree on the result, the value and the
// characters left. The stream is closed only after rest() has read from it.
TEST(MonitorInput, NumbersFromAStream) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.name);
        FILE* stream = streamOf(c.input);
        MonitorInput input{stream, {}, 0};
        uint32_t value = untouched;
        EXPECT_STREQ(readName(readHexNumber(input, value)), readName(c.read));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(rest(input), c.rest);
        std::fclose(stream);
    }
}

// The C library as the reference: random short texts over the characters
// that matter, the result, the value and what stays unread.
TEST(MonitorInput, NumbersAsTheCLibraryReadsThem) {
    const std::string alphabet = " \n\t-+0xXaF9gz";
    // Each run draws new texts; the failure messages print the seed, which put in here repeats the
    // same sequence.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t length = 1 + random() % 10;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        // Adds 0 to 19 digits: a run of 9 or more passes 32 bits, one of 17 or more passes 64.
        if (round % 10 == 0)
            text += std::string(random() % 20, 'f'); // beyond 32 and 64 bits
        FILE* stream = streamOf(text);
        unsigned expected = untouched;
        // The suppressed %*c is not counted, so the result is 1 even when no character follows the
        // number, 0 when nothing matches, and EOF when the input ends first.
        const int converted = std::fscanf(stream, "%x%*c", &expected);
        // Reads on from where fscanf stopped, so it has to run before the stream is closed.
        const std::string expectedRest = [&] {
            MonitorInput left{stream, {}, 0};
            return rest(left);
        }();
        std::fclose(stream);

        MonitorInput input{nullptr, text, 0};
        uint32_t value = untouched;
        const NumberRead read = readHexNumber(input, value);
        const NumberRead expectedRead = converted == 1   ? NumberRead::converted
                                        : converted == 0 ? NumberRead::notHexadecimal
                                                         : NumberRead::endOfInput;
        ASSERT_STREQ(readName(read), readName(expectedRead)) << "seed " << seed << " input \"" << text << "\"";
        ASSERT_EQ(value, expected) << "seed " << seed << " input \"" << text << "\"";
        ASSERT_EQ(rest(input), expectedRest) << "seed " << seed << " input \"" << text << "\"";
    }
}

struct Reply {
    char command;
    uint32_t address;
    // EXPECT_EQ on the vectors of replies needs this comparison.
    bool operator==(const Reply&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reply& r) {
    // The command is printed as its code, so a line feed or zero byte stays visible: 'r' with
    // 0x1000 gives {114, 0x1000}. std::hex sticks to the stream, hence std::dec at the end.
    return out << "{" << int(r.command) << ", 0x" << std::hex << r.address << std::dec << "}";
}

TEST(MonitorInput, PromptReplies) {
    struct Row {
        const char* name;
        std::string input;
        std::vector<Reply> replies; // every reply until the input ends; the address starts at 1
    };
    // In "r zz\n" the number after r fails at the first z, which is then read as a command, and so
    // is the second. Looking for a number after that one consumes the line feed as a blank, so no
    // Enter follows.
    const Row rows[] = {
        {"a command and its number", "r 1000\n", {{'r', 0x1000}}},
        {"the number on the next line", "r\n1000\n", {{'r', 0x1000}}},
        {"Enter alone keeps the number", "j 200\n\n\n", {{'j', 0x200}, {'\n', 0x200}, {'\n', 0x200}}},
        {"no blank between command and number", "x1\n", {{'x', 1}}},
        {"a digit as the command", "0 5\n", {{'0', 5}}},
        {"a number that is not hexadecimal: its letters are the next commands",
         "r zz\n",
         {{'r', 1}, {'z', 1}, {'z', 1}}},
        // The carriage return is the one character skipped: the line feed
        // after it is an Enter of its own.
        {"lines that end in carriage return and line feed", "r 20\r\n\r\n", {{'r', 0x20}, {'\n', 0x20}, {'\r', 0x20}}},
        {"no line feed at the end", "r 1000", {{'r', 0x1000}}},
        {"a command at the end of the input", "v", {{'v', 1}}},
        {"nothing", "", {}},
        {"a zero byte is a command",
         std::string("\0"
                     "7\n",
                     3),
         {{'\0', 7}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorInput input{nullptr, row.input, 0};
        std::vector<Reply> replies;
        // One Reply serves all rounds, so a command without a number carries the address of the
        // one before it, or the starting 1.
        Reply reply{0, 1};
        // Each reply uses up at least one character, so there can't be more replies than
        // characters. The bound ends the loop if the reader never reports the end, with one reply
        // too many, and the comparison then fails instead of the test hanging.
        while (replies.size() <= row.input.size() && readMonitorCommand(input, reply.command, reply.address))
            replies.push_back(reply);
        EXPECT_EQ(replies, row.replies);
    }
}

} // namespace

} // namespace korvalith
