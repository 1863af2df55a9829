/*
 * Turns console text into replies in two stages: the buffer is cut into lines, then a line is
 * matched to a command. The buffer's offsets, which appending, cutting and dropping share, let a
 * line arrive in pieces without being searched twice. Text is appended first and then read one
 * reply at a time; a pending reply means append more and ask again. Numbers are parsed into locals
 * before the monitor command is written, so a refused line leaves it as it was.
 */
#include "debug/monitor_input.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "debug/debugger.h"
#include "debug/debugger_words.h"
#include "machine/monitor_hook.h"

namespace korvalith {

namespace {

// The carriage return counts as blank, so a line ending in CR LF reads like one ending in LF. The
// line feed is absent because lines are cut at it beforehand.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Changes ASCII letters only, whatever the locale, and passes other bytes through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A word as a refusal quotes it: printable characters as they are, others
// as \xNN, and no more than a short line's worth.
std::string quoted(std::string_view word) {
    constexpr size_t longest = 40;
    std::string text = "'";
    for (size_t i = 0; i < word.size() && i < longest; ++i) {
        // Unsigned, so that bytes from 0x80 up are escaped as two hex digits instead of being
        // sign-extended: 0xE9 gives \xE9.
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c >= 040 && c < 0177) {
            text += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    if (word.size() > longest)
        text += "...";
    return text + "'";
}

MonitorReply refused(std::string text) { return {MonitorReply::Kind::refused, std::move(text)}; }

// The monitor's own commands, the number each takes, and how it is written.
struct MonitorLetter {
    char letter;
    int numbers; // 1: an address, 2: d's two, 0: one not used, which may be left out
    const char* usage;
};

constexpr MonitorLetter monitorLetters[] = {
    {'r', 1, "r ADDR"}, {'l', 1, "l ADDR"}, {'j', 1, "j ADDR"}, {'d', 2, "d START END"},
    {'e', 0, "e [0]"},  {'f', 0, "f [0]"},  {'v', 0, "v [0]"},  {'m', 0, "m [0]"},
};

const MonitorLetter* findMonitorLetter(char c) {
    for (const MonitorLetter& m : monitorLetters)
        if (m.letter == c)
            return &m;
    return nullptr;
}

// The numbers of a monitor command, into the command when all are right.
MonitorReply readMonitorNumbers(const MonitorLetter& letter, const std::vector<std::string_view>& words,
                                MonitorCommand& monitor, const DebugSymbols& symbols) {
    const std::string usage = std::string(": ") + letter.usage;
    const char name = letter.letter;
    if (letter.numbers == 1 && words.empty())
        return refused(std::string(1, name) + " needs an address" + usage);
    if (letter.numbers == 2 && words.size() != 2)
        return refused("d needs a start and an end address on its line" + usage);
    if (letter.numbers == 1 && words.size() > 1)
        return refused(std::string(1, name) + " takes one address" + usage);
    if (letter.numbers == 0 && words.size() > 1)
        return refused(std::string(1, name) + " takes at most one number, which it does not use" + usage);
    // Starts from the current numbers, so one that is left out keeps its value. The count checks
    // above let at most two words through, which is what keeps the index below within this array.
    uint32_t values[2] = {monitor.monitorAddress, monitor.monitorEndAddress};
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].size() >= 2 && words[i][1] == ':')
            return refused(std::string(1, name) +
                           " compares the PC alone, in either mode: write its address without u:, h: or p:");
        const Result<uint32_t> value = readValue(words[i], symbols);
        if (!value)
            return refused(std::string(1, name) + ": " + value.error());
        values[i] = *value;
    }
    // Nothing is stored before this point. In "d 100 zz", if the second word cannot be read, the
    // command and both addresses stay as they were.
    monitor.monitorCommand = name;
    if (!words.empty())
        monitor.monitorAddress = values[0];
    if (words.size() == 2)
        monitor.monitorEndAddress = values[1];
    return {MonitorReply::Kind::command, {}};
}

MonitorReply interpretLine(std::string_view text, MonitorCommand& monitor, const DebugSymbols& symbols) {
    const std::string_view line = trimmed(text);
    if (line.empty()) {
        monitor.monitorCommand = '\n'; // Enter: one step, the old number stays
        return {MonitorReply::Kind::command, {}};
    }
    size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    const std::string_view word = line.substr(0, end);
    // The arguments keep their case; only the command word is compared in lower case.
    const std::string_view rest = trimmed(line.substr(end));
    std::string lowerWord(word);
    std::transform(lowerWord.begin(), lowerWord.end(), lowerWord.begin(), lower);

    // Debugger words and letters are tried before the monitor's letters, so a word such as
    // "examine" is not taken for 'e' with something glued to it.
    if (const char* command = debuggerCommandOfWord(lowerWord))
        return {MonitorReply::Kind::debuggerLine,
                rest.empty() ? command : std::string(command) + " " + std::string(rest)};
    if (lowerWord.size() == 1 && isDebuggerCommandLetter(lowerWord[0]))
        return {MonitorReply::Kind::debuggerLine, rest.empty() ? lowerWord : lowerWord + " " + std::string(rest)};
    if (const MonitorLetter* letter = findMonitorLetter(lowerWord[0])) {
        std::vector<std::string_view> numbers;
        // Only a number may be glued to the letter; a label needs a blank before it. "d100 200"
        // yields the two numbers 100 and 200, just as "d 100 200" does.
        if (word.size() > 1) {
            // "r200": the letter with its number, as the C library reads it.
            if (!readNumber(word.substr(1), BareNumbers::hexadecimal))
                return refused("unknown command " + quoted(word) + " (? lists the commands)");
            numbers.push_back(word.substr(1));
        }
        for (std::string_view n : splitWords(rest))
            numbers.push_back(n);
        return readMonitorNumbers(*letter, numbers, monitor, symbols);
    }
    return refused("unknown command " + quoted(word) + " (? lists the commands)");
}

} // namespace

void appendInput(MonitorInput& input, std::string_view text) {
    if (input.position > 0) {
        input.text.erase(0, input.position);
        // The erased characters shift the searched mark too: with position 6 and searched 10, it
        // becomes 4. The minimum keeps the unsigned value from wrapping below zero. Line views
        // taken earlier are invalid after this.
        input.searched -= std::min(input.searched, input.position);
        input.position = 0;
    }
    input.text.append(text);
}

InputLine takeInputLine(MonitorInput& input) {
    // The search resumes where the last one ended without a line feed.
    const size_t from = std::max(input.searched, input.position);
    size_t end = input.text.find('\n', from);
    if (end == std::string::npos) {
        if (input.more) {
            // Kept for its line feed, unless it has grown too long to be a
            // reply: then it is only counted.
            if (input.dropping || input.text.size() - input.position > monitorLineLimit) {
                // Once dropping starts, later pieces are dropped as well, even short ones. After
                // 5000 characters without a line feed, "abc" and a line feed end the line with
                // length 5003.
                input.droppedLength += input.text.size() - input.position;
                input.dropping = true;
                input.text.resize(input.position);
            }
            input.searched = input.text.size();
            return {InputLine::Kind::pending, {}, 0};
        }
        // A last line without a line feed is still delivered, and one being dropped is still
        // reported as too long, before the end of input is told.
        if (input.position == input.text.size() && !input.dropping)
            return {InputLine::Kind::endOfInput, {}, 0};
        end = input.text.size();
    }
    const std::string_view text = std::string_view(input.text).substr(input.position, end - input.position);
    const uint64_t length = input.droppedLength + text.size();
    // Steps over the line feed if there is one; at the end of the input there is none to skip.
    input.position = end < input.text.size() ? end + 1 : end;
    input.searched = input.position;
    const bool dropped = input.dropping;
    input.dropping = false;
    input.droppedLength = 0;
    // The length test catches a long line that came whole, with its line feed, and so was never
    // dropped. Exactly 4096 characters are accepted, trailing blanks included in the count.
    if (dropped || length > monitorLineLimit)
        return {InputLine::Kind::tooLong, {}, length};
    return {InputLine::Kind::line, text, length};
}

MonitorReply readMonitorReply(MonitorInput& input, MonitorCommand& monitor, const DebugSymbols& symbols) {
    const InputLine line = takeInputLine(input);
    switch (line.kind) {
    case InputLine::Kind::pending:
        return {MonitorReply::Kind::pending, {}};
    case InputLine::Kind::endOfInput:
        return {MonitorReply::Kind::endOfInput, {}};
    case InputLine::Kind::tooLong:
        return refused("a line longer than " + std::to_string(monitorLineLimit) + " characters is not taken");
    case InputLine::Kind::line:
        break;
    }
    return interpretLine(line.text, monitor, symbols);
}

} // namespace korvalith
