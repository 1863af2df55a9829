// The monitor's replies, a line each: the monitor's one-letter commands with
// their numbers, the debugger's lines, the words that stand for its
// letters, the refusals, the line limit, and a live console's pieces read
// as the whole text is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "debug/debugger_words.h"
#include "debug/monitor_input.h"
#include "machine/monitor_hook.h"

namespace korvalith {

namespace {

// What a prompt takes from the input: the monitor's command with its
// numbers (as "command address end", the command in decimal, the numbers in
// hexadecimal), a debugger line, or a refusal, one reply at a time until
// the input ends or has no complete reply.
std::vector<std::string> repliesOf(MonitorInput& input, MonitorCommand& state, const DebugSymbols& symbols,
                                   size_t limit) {
    std::vector<std::string> replies;
    while (replies.size() <= limit) {
        const MonitorReply reply = readMonitorReply(input, state, symbols);
        if (reply.kind == MonitorReply::Kind::debuggerLine) {
            replies.push_back("debugger: " + reply.line);
        } else if (reply.kind == MonitorReply::Kind::refused) {
            replies.push_back("refused: " + reply.line);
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

struct Row {
    const char* name;
    std::string input;
    std::vector<std::string> replies;
};

void expectReplies(const Row* rows, size_t count, const DebugSymbols& symbols = {}) {
    for (const Row* row = rows; row != rows + count; ++row) {
        SCOPED_TRACE(row->name);
        MonitorInput input{row->input};
        MonitorCommand state; // 'r', address 1
        EXPECT_EQ(repliesOf(input, state, symbols, row->input.size() + 1), row->replies);
    }
}

const std::string notANumber = "is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.)";

TEST(MonitorInput, TheMonitorsOwnCommands) {
    const Row rows[] = {
        {"a command and its number", "r 1000\n", {"114 1000 0"}},
        {"the number glued on, as the C library read it", "r1000\nj0o1364\n", {"114 1000 0", "106 2F4 0"}},
        {"every mark of the number reading",
         "j 0o1364\nj $2F4\nj 0x2f4\nj 756.\n",
         {"106 2F4 0", "106 2F4 0", "106 2F4 0", "106 2F4 0"}},
        {"Enter alone keeps the number", "j 200\n\n\n", {"106 200 0", "10 200 0", "10 200 0"}},
        {"a line of blanks is an Enter", "j 200\n   \t\r\n", {"106 200 0", "10 200 0"}},
        {"e, f, v and m take their unused number or none",
         "e 0\nf\nv 5\nm\n",
         {"101 0 0", "102 0 0", "118 5 0", "109 5 0"}},
        {"d takes both its numbers on its line", "d 200 20C\n", {"100 200 20C"}},
        {"above 16 bits is kept for r to never stop", "r 10214\n", {"114 10214 0"}},
        {"upper case reads as lower case", "R 1000\nJ 0O1364\n", {"114 1000 0", "106 2F4 0"}},
        {"blanks before the command", "  r 5\n", {"114 5 0"}},
        {"lines that end in carriage return and line feed", "r 20\r\n\r\n", {"114 20 0", "10 20 0"}},
        {"no line feed at the end", "r 1000", {"114 1000 0"}},
        {"nothing", "", {}},
    };
    expectReplies(rows, std::size(rows));
}

// A line that is not a whole command is refused and sets nothing: the next
// command still sees the address of the last one taken.
TEST(MonitorInput, RefusalsSayWhyAndSetNothing) {
    const Row rows[] = {
        {"r without its address",
         "r\n200\n",
         {"refused: r needs an address: r ADDR", "refused: unknown command '200' (? lists the commands)"}},
        {"j with a letter",
         "j g\nv\n",
         {"refused: j: 'g' " + notANumber + ", and no symbol file is loaded for names (y FILE)", "118 1 0"}},
        {"0o in the one-letter commands is octal, not 0", "r 0o1364\n", {"114 2F4 0"}},
        {"a sign is no number", "j -2\n", {"refused: j: '-2' " + notANumber}},
        {"too many numbers",
         "r 200 300\nv 1 2\n",
         {"refused: r takes one address: r ADDR", "refused: v takes at most one number, which it does not use: v [0]"}},
        {"d without its end",
         "d 200\n20C\n",
         {"refused: d needs a start and an end address on its line: d START END",
          "refused: unknown command '20C' (? lists the commands)"}},
        {"a space prefix on r",
         "r u:200\n",
         {"refused: r compares the PC alone, in either mode: write its address without u:, h: or p:"}},
        {"beyond 32 bits", "r 123456789\n", {"refused: r: '123456789' is beyond 32 bits"}},
        {"a word glued to a monitor letter",
         "dump\nexam 5\n",
         {"refused: unknown command 'dump' (? lists the commands)",
          "refused: unknown command 'exam' (? lists the commands)"}},
        {"what was once 'any other character'",
         "y7\n0 5\n",
         {"refused: unknown command 'y7' (? lists the commands)",
          "refused: unknown command '0' (? lists the commands)"}},
        {"bytes that are not text are quoted",
         std::string("\0\x1b[A\n", 5),
         {"refused: unknown command '\\x00\\x1B[A' (? lists the commands)"}},
        {"a long word is cut in the refusal",
         std::string(60, 'z') + "\n",
         {"refused: unknown command '" + std::string(40, 'z') + "...' (? lists the commands)"}},
    };
    expectReplies(rows, std::size(rows));
}

TEST(MonitorInput, DebuggerLinesAndTheWordsForThem) {
    const Row rows[] = {
        {"a debugger line is read whole", "b 1000 2000\nr 5\n", {"debugger: b 1000 2000", "114 5 0"}},
        {"every debugger letter",
         "g\nt 3\nn\nb\nw 1 r\nu 2\nx r\ns r0 1\ny\nz\nq\n?\n",
         {"debugger: g", "debugger: t 3", "debugger: n", "debugger: b", "debugger: w 1 r", "debugger: u 2",
          "debugger: x r", "debugger: s r0 1", "debugger: y", "debugger: z", "debugger: q", "debugger: ?"}},
        {"the letter in upper case",
         "B 12\nG\nT\nX R\n",
         {"debugger: b 12", "debugger: g", "debugger: t", "debugger: x R"}},
        {"the words of SIMH, MAME and gdb",
         "help\nquit\nexit\nstep 3\nnext\ngo\ncont\ncontinue\nrun\nbreak 200\ndelete 200\nexamine 200 4\n"
         "deposit 200 1\nreset\nlist\nlist 200 5\nsymbols prog.sym\n",
         {"debugger: ?", "debugger: q", "debugger: q", "debugger: t 3", "debugger: n", "debugger: g", "debugger: g",
          "debugger: g", "debugger: g", "debugger: b 200", "debugger: u 200", "debugger: x 200 4", "debugger: s 200 1",
          "debugger: z", "debugger: x i", "debugger: x i 200 5", "debugger: y prog.sym"}},
        {"the words in upper case", "HELP\nQuit\n", {"debugger: ?", "debugger: q"}},
        {"k and o keep the case and blanks of their file",
         "k My State\no  a  b\n",
         {"debugger: k My State", "debugger: o a  b"}},
        {"the last line without its line feed", "x 200", {"debugger: x 200"}},
        {"a word that is no command",
         "hello\nbogus 5\n",
         {"refused: unknown command 'hello' (? lists the commands)",
          "refused: unknown command 'bogus' (? lists the commands)"}},
    };
    expectReplies(rows, std::size(rows));
}

TEST(MonitorInput, LabelsWhereTheMonitorsAddressesGo) {
    DebugSymbols symbols;
    symbols.symbols.add("START", 0100000);
    symbols.symbols.add("LOOP", 0100020);
    symbols.file = "prog.sym";
    const Row rows[] = {
        {"a label", "r loop\n", {"114 8010 0"}},
        {"a label and an offset, either case", "j Start+4\nd start loop-2\n", {"106 8004 0", "100 8000 800E"}},
        {"a name that is no label",
         "r nowhere\n",
         {"refused: r: 'nowhere' " + notANumber + ", nor a label of prog.sym"}},
    };
    expectReplies(rows, std::size(rows), symbols);
    const Row without[] = {
        {"names without a symbol file",
         "r loop\n",
         {"refused: r: 'loop' " + notANumber + ", and no symbol file is loaded for names (y FILE)"}},
    };
    expectReplies(without, std::size(without));
}

TEST(MonitorInput, ALineBeyondTheLimitIsRefusedWhole) {
    const std::string limit(monitorLineLimit, 'x');
    const Row rows[] = {
        {"a line at the limit is read", "x 200 " + limit.substr(6) + "\n", {"debugger: x 200 " + limit.substr(6)}},
        {"one character more is refused, the next line read",
         limit + "y\nr 5\n",
         {"refused: a line longer than 4096 characters is not taken", "114 5 0"}},
        {"the last line without its line feed",
         "r 5\n" + limit + limit,
         {"114 5 0", "refused: a line longer than 4096 characters is not taken"}},
    };
    expectReplies(rows, std::size(rows));
}

// A live console gives its text in pieces; a line is taken once its line
// feed has come, and reads as it would have from the whole text. A line
// that grows beyond the limit is dropped as it comes, not kept.
TEST(MonitorInput, PiecesOfALiveConsole) {
    struct PieceRow {
        const char* name;
        std::vector<std::string> pieces; // what the console gives, one per wait
        std::vector<std::string> replies;
        size_t keptAtMost; // characters the input holds after the last piece
    };
    const std::string half(monitorLineLimit / 2 + 10, 'z');
    const PieceRow rows[] = {
        {"a line in two pieces", {"b 10", "00\n"}, {"pending", "debugger: b 1000", "pending"}, 0},
        {"two lines in one piece and a part",
         {"j 5\nb 6\nr", " 7\n"},
         {"106 5 0", "debugger: b 6", "pending", "114 7 0", "pending"},
         0},
        {"an overlong line is dropped as it comes",
         {half, half, half, half, "\nr 5\n"},
         {"pending", "pending", "pending", "pending", "refused: a line longer than 4096 characters is not taken",
          "114 5 0", "pending"},
         0},
        {"a pending line below the limit is kept", {"r 12", "34"}, {"pending", "pending"}, 6},
    };
    for (const PieceRow& row : rows) {
        SCOPED_TRACE(row.name);
        MonitorInput input;
        input.more = true;
        MonitorCommand state;
        std::vector<std::string> replies;
        for (const std::string& piece : row.pieces) {
            appendInput(input, piece);
            for (const std::string& r : repliesOf(input, state, {}, 10))
                replies.push_back(r);
        }
        EXPECT_EQ(replies, row.replies);
        EXPECT_LE(input.text.size() - input.position, row.keptAtMost);
    }
}

// The reading is linear: a number or a line that keeps coming is not read
// again from its start at every piece. The bounds are hang guards, some
// hundred times what the reading takes; a reading that went back over the
// text at every line (as it once did) takes minutes here.
TEST(MonitorInput, LongInputsReadInLinearTime) {
    using Clock = std::chrono::steady_clock;
    // 160,000 lines given one at a time: blank ones (each an Enter) and a
    // command among them.
    {
        const auto start = Clock::now();
        MonitorInput input;
        input.more = true;
        MonitorCommand state;
        size_t commands = 0;
        for (int i = 0; i < 160000; ++i) {
            appendInput(input, i % 1000 == 999 ? "r 200\n" : "\n");
            while (readMonitorReply(input, state, {}).kind == MonitorReply::Kind::command)
                ++commands;
        }
        EXPECT_EQ(commands, 160000u);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
    // A line of 1 MB given a character at a time, then its line feed.
    {
        const auto start = Clock::now();
        MonitorInput input;
        input.more = true;
        MonitorCommand state;
        for (int i = 0; i < 1 << 20; ++i) {
            appendInput(input, "x");
            ASSERT_EQ(readMonitorReply(input, state, {}).kind, MonitorReply::Kind::pending);
        }
        appendInput(input, "\n");
        const MonitorReply reply = readMonitorReply(input, state, {});
        EXPECT_EQ(reply.line, "a line longer than 4096 characters is not taken");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
}

} // namespace

} // namespace korvalith
