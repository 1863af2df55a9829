// A fuzz target's input taken apart front to back. Every read past the end
// gives zeros, so a short input is simply a run with fewer choices made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/console.h"

namespace korvalith {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    size_t remaining() const { return size_ - position_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t word() {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    uint32_t bits24() {
        uint32_t low = word();
        return low | uint32_t(byte()) << 16;
    }
    uint32_t word32() {
        uint32_t low = word();
        return low | uint32_t(word()) << 16;
    }
    // Up to `count` bytes into `out`; returns how many there were.
    size_t bytes(uint8_t* out, size_t count) {
        size_t taken = std::min(count, remaining());
        if (taken)
            std::memcpy(out, data_ + position_, taken);
        position_ += taken;
        return taken;
    }
    // Everything not read yet.
    std::string_view rest() {
        std::string_view text(reinterpret_cast<const char*>(data_ + position_), remaining());
        position_ = size_;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Where a device under test prints its console messages: a console kept in
// memory, emptied at the start of every run.
inline Console& fuzzConsole() {
    static Console console;
    console.take();
    return console;
}

// Nothing of the emulator prints to standard output on its own; should
// something start to, it would flood the fuzzer's log, so the process's
// standard output is thrown away.
void silenceStandardOutput();

} // namespace korvalith
