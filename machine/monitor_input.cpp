/*
 * Turns the characters of a prompt's reply, from a stream or a text, into a command, its numbers
 * or a file name. readMonitorReply reads the command first, because the command decides what
 * follows it. Each reader takes up where the one before it stopped, so their order must match the
 * order of the reply. A number that cannot be read leaves the old value in place.
 */
#include "machine/monitor_input.h"

#include "machine/monitor.h"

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

} // namespace

int readInputCharacter(MonitorInput& input) {
    if (input.stream)
        return std::fgetc(input.stream);
    if (input.position >= input.text.size())
        return EOF;
    return static_cast<unsigned char>(input.text[input.position++]);
}

void unreadInputCharacter(MonitorInput& input, int character) {
    if (character == EOF)
        return;
    if (input.stream)
        std::ungetc(character, input.stream);
    else if (input.position > 0)
        --input.position;
}

NumberRead readHexNumber(MonitorInput& input, uint32_t& value) {
    int c;
    do
        c = readInputCharacter(input);
    while (isBlank(c));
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
        // Sixteen F digits still fit; a seventeenth finds the number above the limit and sets the
        // flag.
        if (number > (UINT64_MAX >> 4))
            overflow = true;
        else
            number = number << 4 | uint64_t(digit);
    }
    unreadInputCharacter(input, c);
    if (!matched)
        return NumberRead::notHexadecimal;

    // Only the low 32 bits are kept, so "100000001" is stored as 1.
    const uint64_t result = overflow ? UINT64_MAX : negative ? 0 - number : number;
    value = static_cast<uint32_t>(result);
    readInputCharacter(input); // the one character after the number, often the line feed
    return NumberRead::converted;
}

bool readMonitorCommand(MonitorInput& input, char& command, uint32_t& address) {
    const int c = readInputCharacter(input);
    if (c == EOF)
        return false;
    command = static_cast<char>(c);
    // A file name must not go through the number reader, which would swallow leading hexadecimal
    // characters: from "adc.sav" it would take "adc" and the dot.
    if (c != '\n' && !takesStateFileName(command))
        readHexNumber(input, address);
    return true;
}

bool takesStateFileName(char command) { return command == saveStateCommand || command == loadStateCommand; }

std::string readFileNameLine(MonitorInput& input) {
    std::string name;
    int c = readInputCharacter(input);
    while (c == ' ' || c == '\t')
        c = readInputCharacter(input);
    for (; c != EOF && c != '\n'; c = readInputCharacter(input))
        name += static_cast<char>(c);
    // Trailing blanks include the carriage return, so a line ended by CR LF gives the same name as
    // one ended by LF.
    while (!name.empty() && isBlank(static_cast<unsigned char>(name.back())))
        name.pop_back();
    return name;
}

bool readMonitorReply(MonitorInput& input, MonitorState& monitor) {
    if (!readMonitorCommand(input, monitor.monitorCommand, monitor.monitorAddress))
        return false;
    // The second number is read at once, while the rest of the reply is next in the input.
    if (monitor.monitorCommand == 'd')
        readHexNumber(input, monitor.monitorEndAddress);
    if (takesStateFileName(monitor.monitorCommand))
        monitor.stateFileName = readFileNameLine(input);
    return true;
}

} // namespace korvalith
