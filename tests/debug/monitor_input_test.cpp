// The monitor's input: the number after a command ("%x%*c") and one
// prompt's reply ("%c", then the number unless the command is the line
// feed), from a text given whole and from one that comes in pieces, against
// the C library's own fscanf; and how a debugger line is told from the
// monitor's own reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "debug/monitor.h"
#include "machine/monitor_hook.h"

namespace korvalith {

namespace {

const char* readName(NumberRead read) {
    switch (read) {
    case NumberRead::converted:
        return "converted";
    case NumberRead::notHexadecimal:
        return "not hexadecimal";
    case NumberRead::endOfInput:
        return "end of input";
    case NumberRead::pending:
        return "pending";
    }
    return "?";
}

std::string rest(MonitorInput& input) {
    std::string text;
    for (int c; (c = readInputCharacter(input)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

constexpr uint32_t untouched = 0xDEADBEEF;

struct NumberCase {
    const char* name;
    std::string input;
    NumberRead read;
    uint32_t value; // untouched when nothing is stored
    std::string rest;
};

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
        MonitorInput input{c.input};
        uint32_t value = untouched;
        EXPECT_STREQ(readName(readHexNumber(input, value)), readName(c.read));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(rest(input), c.rest);
    }
}

// The text in pieces of `piece` characters, as a console gives it: each
// time the number is pending, it is read again from where it began with one
// more piece; after the last piece the input ends.
NumberRead readHexNumberInPieces(const std::string& text, size_t piece, uint32_t& value, std::string& left) {
    MonitorInput input;
    input.more = !text.empty();
    size_t given = 0;
    for (;;) {
        const size_t start = input.position;
        const NumberRead read = readHexNumber(input, value);
        if (read != NumberRead::pending) {
            if (given < text.size())
                appendInput(input, text.substr(given));
            input.more = false;
            left = rest(input);
            return read;
        }
        EXPECT_LT(given, text.size()) << "pending with the whole text given";
        if (given >= text.size())
            return read;
        input.position = start;
        appendInput(input, text.substr(given, piece));
        given += piece;
        input.more = given < text.size();
    }
}

TEST(MonitorInput, NumbersFromATextInPieces) {
    for (const NumberCase& c : numberCases) {
        for (size_t piece : {size_t(1), size_t(2), size_t(5)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            uint32_t value = untouched;
            std::string left;
            EXPECT_STREQ(readName(readHexNumberInPieces(c.input, piece, value, left)), readName(c.read));
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(left, c.rest);
        }
    }
}

// A stream over the bytes of `text` (fmemopen refuses an empty buffer).
FILE* streamOf(const std::string& text) {
    FILE* stream = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
    return stream;
}

// The C library as the reference: random short texts over the characters
// that matter, the result, the value and what stays unread.
TEST(MonitorInput, NumbersAsTheCLibraryReadsThem) {
    const std::string alphabet = " \n\t-+0xXaF9gz";
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const size_t length = 1 + random() % 10;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        if (round % 10 == 0)
            text += std::string(random() % 20, 'f'); // beyond 32 and 64 bits
        FILE* stream = streamOf(text);
        unsigned expected = untouched;
        const int converted = std::fscanf(stream, "%x%*c", &expected);
        std::string expectedRest;
        for (int c; (c = std::fgetc(stream)) != EOF;)
            expectedRest += static_cast<char>(c);
        std::fclose(stream);

        MonitorInput input{text};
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
    bool operator==(const Reply&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reply& r) {
    return out << "{" << int(r.command) << ", 0x" << std::hex << r.address << std::dec << "}";
}

TEST(MonitorInput, PromptReplies) {
    struct Row {
        const char* name;
        std::string input;
        std::vector<Reply> replies; // every reply until the input ends; the address starts at 1
    };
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
        MonitorInput input{row.input};
        std::vector<Reply> replies;
        Reply reply{0, 1};
        while (replies.size() <= row.input.size() &&
               readMonitorCommand(input, reply.command, reply.address) == ReplyRead::read)
            replies.push_back(reply);
        EXPECT_EQ(replies, row.replies);
    }
}

// What a prompt takes from the input: the monitor's command with its
// numbers (as "command address end", the command in decimal, the numbers in
// hexadecimal), or a debugger line, one reply at a time until the input
// ends or has no complete reply.
std::vector<std::string> repliesOf(MonitorInput& input, MonitorCommand& state, size_t limit) {
    std::vector<std::string> replies;
    while (replies.size() <= limit) {
        const MonitorReply reply = readMonitorReply(input, state);
        if (reply.kind == MonitorReply::Kind::debuggerLine) {
            replies.push_back("debugger: " + reply.line);
        } else if (reply.kind == MonitorReply::Kind::command) {
            char text[64];
            std::snprintf(text, sizeof text, "%d %X %X", state.monitorCommand, state.monitorAddress,
                          state.monitorEndAddress);
            replies.push_back(text);
        } else {
            if (reply.kind == MonitorReply::Kind::pending)
                replies.push_back("pending");
            break;
        }
    }
    return replies;
}

TEST(MonitorInput, DebuggerLinesAreToldByTheirFirstLetter) {
    struct Row {
        const char* name;
        std::string input;
        std::vector<std::string> replies;
    };
    const Row rows[] = {
        {"a debugger line is read whole", "b 1000 2000\nr 5\n", {"debugger: b 1000 2000", "114 5 0"}},
        {"every debugger letter",
         "g\nt 3\nn\nb\nw 1 r\nu 2\nx r\ns r0 1\nz\nq\n?\n",
         {"debugger: g", "debugger: t 3", "debugger: n", "debugger: b", "debugger: w 1 r", "debugger: u 2",
          "debugger: x r", "debugger: s r0 1", "debugger: z", "debugger: q", "debugger: ?"}},
        // "j g": 'g' is not a number, so it stays unread; not at a line's
        // start, it is the monitor's "any other character", which reads a
        // number.
        {"a debugger letter inside a line is the monitor's", "j g\n5\n", {"106 1 0", "103 5 0"}},
        {"the monitor's letters stay its own", "e 0\nf 0\nv 0\n", {"101 0 0", "102 0 0", "118 0 0"}},
        {"an upper-case letter is the monitor's", "B 12\n", {"66 12 0"}},
        {"a blank first: the monitor's reading", " b\n", {"32 B 0"}},
        {"k and o name state files", "k 7\no 9\n", {"debugger: k 7", "debugger: o 9"}},
        {"Enter alone is the monitor's single step", "\nb 5\n", {"10 1 0", "debugger: b 5"}},
        {"the last line without its line feed", "x 200", {"debugger: x 200"}},
        {"d reads its end on the next line", "d 200\n20C\nq\n", {"100 200 20C", "debugger: q"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorInput input{row.input};
        MonitorCommand state;
        EXPECT_EQ(repliesOf(input, state, row.input.size()), row.replies);
    }
}

// A reply that is not complete takes nothing; given the rest, it reads as
// it would have from the whole text.
TEST(MonitorInput, AnIncompleteReplyIsReadAgainWhenTheRestComes) {
    struct Row {
        const char* name;
        std::vector<std::string> pieces; // the console's lines, one per wait
        std::vector<std::string> replies;
    };
    const Row rows[] = {
        {"the number on the next line", {"r\n", "1000\n"}, {"pending", "114 1000 0", "pending"}},
        {"d's end on the next line", {"d 200\n", "20C\n"}, {"pending", "100 200 20C", "pending"}},
        {"a debugger line in two pieces", {"b 10", "00\n"}, {"pending", "debugger: b 1000", "pending"}},
        {"blank lines before the number",
         {"j\n", "\n", "\n", "300\n"},
         {"pending", "pending", "pending", "106 300 0", "pending"}},
        {"a debugger letter after a dropped line",
         {"j 5\n", "b 6\n"},
         {"106 5 0", "pending", "debugger: b 6", "pending"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorInput input;
        input.more = true;
        MonitorCommand state;
        std::vector<std::string> replies;
        for (const std::string& piece : row.pieces) {
            appendInput(input, piece);
            for (const std::string& r : repliesOf(input, state, 10))
                replies.push_back(r);
        }
        EXPECT_EQ(replies, row.replies);
    }
}

} // namespace

} // namespace korvalith
