// Memory for native code (machine/native_code.h), handed to a machine by
// its host: the machine uses no system interface of its own, and mapping
// memory and changing its protection is the host's business. A range of it
// is never writable and executable at once: the machine makes a range
// writable, writes its code, and makes it executable before running it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvalith {

class CodeMemory {
public:
    virtual ~CodeMemory() = default;

    // The whole region, readable throughout; its size is a whole number of
    // the host's pages.
    virtual std::span<uint8_t> bytes() = 0;
    // Makes the pages holding bytes [from, to) of the region writable and
    // no longer executable; false when the host refuses.
    virtual bool makeWritable(size_t from, size_t to) = 0;
    // Makes them executable and no longer writable; false when the host refuses.
    virtual bool makeExecutable(size_t from, size_t to) = 0;
};

} // namespace korvalith
