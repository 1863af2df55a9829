// Code memory as private anonymous pages whose protection is changed by
// ranges of whole pages.
#include "host/code_memory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace korvalith {

namespace {

// Keeps one anonymous mapping and flips whole pages of it between writable and executable. The
// object owns the mapping: mapCodeMemory hands it over, the destructor unmaps it, and copying is
// deleted because a second owner would unmap it again. Neither protection requested here combines
// PROT_WRITE with PROT_EXEC.
class MappedCodeMemory final : public CodeMemory {
public:
    MappedCodeMemory(uint8_t* start, size_t size, size_t page) : start_(start), size_(size), page_(page) {}
    ~MappedCodeMemory() override { munmap(start_, size_); }
    MappedCodeMemory(const MappedCodeMemory&) = delete;
    MappedCodeMemory& operator=(const MappedCodeMemory&) = delete;

    std::span<uint8_t> bytes() override { return {start_, size_}; }
    bool makeWritable(size_t from, size_t to) override { return protect(from, to, PROT_READ | PROT_WRITE); }
    bool makeExecutable(size_t from, size_t to) override { return protect(from, to, PROT_READ | PROT_EXEC); }

private:
    bool protect(size_t from, size_t to, int protection) {
        // An empty or reversed range is refused, not treated as a success with nothing to do.
        if (from >= to || to > size_)
            return false;
        // Rounds outward: with 4096-byte pages, 5000 to 9000 becomes 4096 to 12288, so
        // neighbouring bytes on those two pages change protection too.
        const size_t first = from / page_ * page_;
        const size_t last = (to + page_ - 1) / page_ * page_;
        return mprotect(start_ + first, last - first, protection) == 0;
    }

    uint8_t* start_;
    size_t size_;
    size_t page_;
};

} // namespace

std::unique_ptr<CodeMemory> mapCodeMemory(size_t bytes) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    const size_t size = (bytes + page - 1) / page * page;
    void* start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    return std::make_unique<MappedCodeMemory>(static_cast<uint8_t*>(start), size, page);
}

} // namespace korvalith
