#include "debug/debugger_words.h"

#include <cstdio>

namespace korvalith {

namespace {

int digitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value >= 0 && unsigned(value) < base ? value : -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string shown(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value, value);
    return text;
}

} // namespace

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        const size_t start = at;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::optional<uint32_t> parseNumber(std::string_view word) {
    unsigned base = 16;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'o' || word[1] == 'O')) {
        base = 8;
        word.remove_prefix(2);
    } else if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
    }
    if (word.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : word) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + unsigned(digit);
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string showWord(uint16_t value) { return shown("%04X (%06o)", value); }

std::string showByte(uint8_t value) { return shown("%02X (%03o)", value); }

std::string showPhysical(uint32_t address) { return shown("%06X (%08o)", address); }

} // namespace korvalith
