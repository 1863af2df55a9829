#include "debug/monitor_input.h"

#include "debug/debugger.h"
#include "machine/monitor_hook.h"

namespace korvalith {

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hexDigitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool atLineStart(const MonitorInput& input) {
    return input.position == 0 ? input.startsLine : input.text[input.position - 1] == '\n';
}

// The debugger line from `position` on: up to its line feed, or to the end
// of an input that has ended.
MonitorReply readDebuggerLine(MonitorInput& input) {
    const size_t start = input.position;
    const size_t end = input.text.find('\n', start);
    if (end == std::string::npos && input.more)
        return {MonitorReply::Kind::pending, {}};
    const size_t stop = end == std::string::npos ? input.text.size() : end;
    input.position = end == std::string::npos ? stop : end + 1;
    return {MonitorReply::Kind::debuggerLine, input.text.substr(start, stop - start)};
}

} // namespace

void appendInput(MonitorInput& input, std::string_view text) {
    if (input.position > 0) {
        input.startsLine = atLineStart(input);
        input.text.erase(0, input.position);
        input.position = 0;
    }
    input.text.append(text);
}

int readInputCharacter(MonitorInput& input) {
    if (input.position >= input.text.size())
        return input.more ? inputPending : EOF;
    return static_cast<unsigned char>(input.text[input.position++]);
}

void unreadInputCharacter(MonitorInput& input, int character) {
    if (character >= 0 && input.position > 0)
        --input.position;
}

NumberRead readHexNumber(MonitorInput& input, uint32_t& value) {
    int c;
    do
        c = readInputCharacter(input);
    while (isBlank(c));
    if (c == inputPending)
        return NumberRead::pending;
    if (c == EOF)
        return NumberRead::endOfInput;

    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = readInputCharacter(input);
    }
    bool matched = false;
    if (c == '0') {
        matched = true;
        c = readInputCharacter(input);
        if (c == 'x' || c == 'X')
            c = readInputCharacter(input);
    }
    uint64_t number = 0;
    bool overflow = false;
    for (int digit; (digit = hexDigitValue(c)) >= 0; c = readInputCharacter(input)) {
        matched = true;
        if (number > (UINT64_MAX >> 4))
            overflow = true;
        else
            number = number << 4 | uint64_t(digit);
    }
    // The character that ends the number decides it, so it must be there.
    if (c == inputPending)
        return NumberRead::pending;
    unreadInputCharacter(input, c);
    if (!matched)
        return NumberRead::notHexadecimal;

    readInputCharacter(input); // the one character after the number, often the line feed
    const uint64_t result = overflow ? UINT64_MAX : negative ? 0 - number : number;
    value = static_cast<uint32_t>(result);
    return NumberRead::converted;
}

ReplyRead readMonitorCommand(MonitorInput& input, char& command, uint32_t& address) {
    const size_t start = input.position;
    const int c = readInputCharacter(input);
    if (c == inputPending)
        return ReplyRead::pending;
    if (c == EOF)
        return ReplyRead::endOfInput;
    uint32_t number = address;
    if (c != '\n' && readHexNumber(input, number) == NumberRead::pending) {
        input.position = start;
        return ReplyRead::pending;
    }
    command = static_cast<char>(c);
    address = number;
    return ReplyRead::read;
}

MonitorReply readMonitorReply(MonitorInput& input, MonitorCommand& monitor) {
    const size_t start = input.position;
    if (atLineStart(input) && start < input.text.size() && isDebuggerCommandLetter(input.text[start]))
        return readDebuggerLine(input);

    char command = monitor.monitorCommand;
    uint32_t address = monitor.monitorAddress;
    uint32_t endAddress = monitor.monitorEndAddress;
    switch (readMonitorCommand(input, command, address)) {
    case ReplyRead::pending:
        return {MonitorReply::Kind::pending, {}};
    case ReplyRead::endOfInput:
        return {MonitorReply::Kind::endOfInput, {}};
    case ReplyRead::read:
        break;
    }
    if (command == 'd' && readHexNumber(input, endAddress) == NumberRead::pending) {
        input.position = start;
        return {MonitorReply::Kind::pending, {}};
    }
    monitor.monitorCommand = command;
    monitor.monitorAddress = address;
    monitor.monitorEndAddress = endAddress;
    return {MonitorReply::Kind::command, {}};
}

} // namespace korvalith
