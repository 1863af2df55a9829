// The two directions of a saved state's fields: a writer that appends
// them to the payload and a reader that takes them back, with the same
// calls, so that one field list (a template over the two, standing beside
// each record: cpu/cpu_fields.h, devices/ppi.h, ...) serves both. Numbers
// are little-endian; a section is a 4-byte tag, a 4-byte length and its
// fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace korvalith {

class StateWriter {
public:
    explicit StateWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(const uint8_t& v) { out_.push_back(v); }
    void u16(const uint16_t& v) { number(v, 2); }
    void u32(const uint32_t& v) { number(v, 4); }
    void u64(const uint64_t& v) { number(v, 8); }
    void i32(const int32_t& v) { number(static_cast<uint32_t>(v), 4); }
    void flag(const bool& v) { out_.push_back(v ? 1 : 0); }
    void character(const char& v) { out_.push_back(static_cast<uint8_t>(v)); }
    void bytes(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }

    template <class Body>
    void section(const char* tag, Body body) {
        bytes(reinterpret_cast<const uint8_t*>(tag), 4);
        const size_t lengthAt = out_.size();
        u32(0);
        body();
        const uint32_t length = static_cast<uint32_t>(out_.size() - lengthAt - 4);
        for (int i = 0; i < 4; ++i)
            out_[lengthAt + size_t(i)] = static_cast<uint8_t>(length >> (8 * i));
    }

private:
    void number(uint64_t v, int size) {
        for (int i = 0; i < size; ++i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    std::vector<uint8_t>& out_;
};

// Reads what the writer wrote. The first thing that does not fit stops it:
// `error` says what, and nothing after it is read.
class StateReader {
public:
    explicit StateReader(std::span<const uint8_t> in) : in_(in) {}

    void u8(uint8_t& v) { v = static_cast<uint8_t>(number(1)); }
    void u16(uint16_t& v) { v = static_cast<uint16_t>(number(2)); }
    void u32(uint32_t& v) { v = static_cast<uint32_t>(number(4)); }
    void u64(uint64_t& v) { v = number(8); }
    void i32(int32_t& v) { v = static_cast<int32_t>(static_cast<uint32_t>(number(4))); }
    void flag(bool& v) {
        const uint64_t value = number(1);
        if (value > 1)
            fail("a yes-or-no field holds " + std::to_string(value));
        v = value == 1;
    }
    void character(char& v) { v = static_cast<char>(number(1)); }
    void bytes(uint8_t* data, size_t size) {
        if (!take(size))
            return;
        std::memcpy(data, in_.data() + position_ - size, size);
    }

    template <class Body>
    void section(const char* tag, Body body) {
        if (!error.empty())
            return;
        if (in_.size() - position_ < 8 || std::memcmp(in_.data() + position_, tag, 4) != 0) {
            fail(std::string("section \"") + tag + "\" is missing");
            return;
        }
        position_ += 4;
        uint32_t length = 0;
        u32(length);
        const size_t start = position_;
        body();
        if (error.empty() && position_ - start != length)
            fail(std::string("section \"") + tag + "\" has " + std::to_string(length) + " bytes, not " +
                 std::to_string(position_ - start));
    }

    bool atEnd() const { return position_ == in_.size(); }

    // A value the record cannot take: nothing after it is read.
    void fail(const std::string& text) {
        if (error.empty())
            error = text;
        position_ = in_.size();
    }

    std::string error;

private:
    bool take(size_t size) {
        if (!error.empty())
            return false;
        if (in_.size() - position_ < size) {
            fail("the payload ends early");
            return false;
        }
        position_ += size;
        return true;
    }

    uint64_t number(size_t size) {
        if (!take(size))
            return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < size; ++i)
            v |= uint64_t(in_[position_ - size + i]) << (8 * i);
        return v;
    }

    std::span<const uint8_t> in_;
    size_t position_ = 0;
};

} // namespace korvalith
