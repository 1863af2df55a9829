// Save states: one description of the machine's fields (`stateSections`)
// serves both ways, with a writer that appends the bytes and a reader that
// takes them back and checks every one. Loading reads the payload twice: into
// a staging machine, where everything is checked, and only then, from the
// same bytes, into the running machine.
#include "storage/save_state.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "cpu/costs.h"
#include "base/atomic_file.h"
#include "base/file_read.h"
#include "base/little_endian.h"
#include "machine/machine.h"
#include "storage/disk_drives.h"

namespace korvalith {

namespace {

constexpr size_t magicSize = 16;
constexpr size_t machineNameSize = 16;
constexpr uint32_t zlibCompression = 1;
constexpr size_t crcOffset = 60;
// No version-1 payload comes near this; a file claiming more is refused
// before anything is unpacked.
constexpr size_t largestPayload = 8u << 20;

static_assert(sizeof(stateMagic) - 1 == magicSize, "the magic is 16 bytes");

// --- The two directions -------------------------------------------------------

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
    void keyChanges(const std::vector<SavedKeyChange>& changes) {
        u32(static_cast<uint32_t>(changes.size()));
        for (const SavedKeyChange& change : changes) {
            u8(change.key);
            flag(change.down);
        }
    }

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
    void keyChanges(std::vector<SavedKeyChange>& changes) {
        uint32_t count = 0;
        u32(count);
        if (count > stateKeyChangeLimit) {
            fail(std::to_string(count) + " held-back key changes, more than " + std::to_string(stateKeyChangeLimit));
            return;
        }
        changes.assign(count, {});
        for (SavedKeyChange& change : changes) {
            u8(change.key);
            flag(change.down);
        }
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

    std::string error;

private:
    void fail(const std::string& text) {
        if (error.empty())
            error = text;
        position_ = in_.size();
    }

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

// --- The fields -----------------------------------------------------------------
// `M` is Machine for a load and const Machine for a save, `H` likewise.

template <class A, class Words>
void words(A& a, Words& list) {
    for (auto& word : list)
        a.u16(word);
}

template <class A, class C>
void cpuFields(A& a, C& cpu) {
    words(a, cpu.r);
    a.u16(cpu.psw);
    a.u16(cpu.ir);
    a.u16(cpu.prefetchWord);
    a.u16(cpu.prefetchAddress);
    a.u16(cpu.address);
    a.u16(cpu.dataIn);
    a.u16(cpu.dataOut);
    a.u16(cpu.latch);
    a.u16(cpu.savedPc);
    a.u16(cpu.savedPsw);
    a.u16(cpu.indexBase);
    a.i32(cpu.budget);
    a.u16(cpu.haltVectorBase);
}

template <class A, class R>
void registerFields(A& a, R& registers) {
    words(a, registers.haltMmu);
    words(a, registers.userMmu);
    a.u8(registers.clock.seconds);
    a.u8(registers.clock.minutes);
    a.u8(registers.clock.hours);
    a.u8(registers.clock.dayOfWeek);
    a.u8(registers.clock.dayOfMonth);
    a.u8(registers.clock.month);
    a.u8(registers.clock.year);
}

template <class A, class P>
void ppiFields(A& a, P& ppi) {
    a.u16(ppi.ppiaLatch);
    a.u16(ppi.PPIB);
    a.u16(ppi.ppicLatch);
    a.flag(ppi.VIRQ);
    a.u8(ppi.mouseReportX);
    a.u8(ppi.mouseReportY);
    a.flag(ppi.mouseUpdateArmed);
    a.flag(ppi.mouse.trapped);
    a.u8(ppi.mouse.buttons);
    a.i32(ppi.mouse.sumX);
    a.i32(ppi.mouse.sumY);
    a.u32(ppi.mouse.hold);
    a.i32(ppi.mouseTakenX);
    a.i32(ppi.mouseTakenY);
}

template <class A, class F>
void floppyFields(A& a, F& fdc) {
    a.bytes(fdc.fdcBytes, sizeof fdc.fdcBytes);
    a.u8(fdc.fdcCount);
    a.u8(fdc.fdcLength);
    a.u8(fdc.fdcStatus);
    a.u8(fdc.fdcControl);
    a.bytes(fdc.sectorBuffer, sizeof fdc.sectorBuffer);
    a.u32(fdc.sectorIndex);
    for (auto& drive : fdc.drives) {
        a.u8(drive.track);
        a.u8(drive.head);
        a.u8(drive.sector);
    }
}

template <class A, class H>
void hostFields(A& a, H& host) {
    a.flag(host.emulatedClock);
    a.u64(host.clockFrame);
    a.bytes(host.liveKeys.data(), host.liveKeys.size());
    a.bytes(host.latchedKeys.data(), host.latchedKeys.size());
    a.bytes(host.currentKeys.data(), host.currentKeys.size());
    a.flag(host.keyboardCaptured);
    a.keyChanges(host.pendingKeyChanges);
    a.flag(host.mouseTrapArmed);
    a.flag(host.mouseTrapped);
    a.i32(host.mouseSumX);
    a.i32(host.mouseSumY);
    a.u32(host.mouseHolds);
    a.u8(host.mouseButtons);
    a.u8(host.lastRawButtonFlags);
}

// Memory and images are written from their own records; the reader's
// records are writable, the writer's are not.
template <class T>
uint8_t* writableBytes(T& record) {
    return reinterpret_cast<uint8_t*>(&record);
}
template <class T>
const uint8_t* writableBytes(const T& record) {
    return reinterpret_cast<const uint8_t*>(&record);
}

template <class A, class M, class H>
void stateSections(A& a, M& m, H& host) {
    a.section("CPU ", [&] { cpuFields(a, m.cpu); });
    a.section("MEMB", [&] { a.bytes(writableBytes(*m.memory), sizeof(MemoryBlock)); });
    a.section("SREG", [&] { registerFields(a, m.registers); });
    a.section("PIC ", [&] {
        a.u8(m.interrupts.eventFlags);
        a.u8(m.interrupts.PIC_IRQM);
        a.u16(m.interrupts.PICMR);
        a.u16(m.interrupts.picVector);
    });
    a.section("PPI ", [&] { ppiFields(a, m.ppi); });
    a.section("SNDC", [&] {
        a.u64(m.sound.timerStart);
        a.u16(m.sound.timerLatch);
        a.flag(m.sound.timerHighNext);
    });
    a.section("FRAM", [&] {
        a.u64(m.frame.elapsedUnits);
        a.flag(m.frame.inFrame);
    });
    a.section("MONI", [&] {
        a.character(m.command.monitorCommand);
        a.u32(m.command.monitorAddress);
        a.u32(m.command.monitorEndAddress);
    });
    a.section("FDC ", [&] { floppyFields(a, *m.floppy); });
    a.section("DSK0", [&] { a.bytes(m.floppy->diskImages[0].data(), diskImageSize); });
    a.section("DSK1", [&] { a.bytes(m.floppy->diskImages[1].data(), diskImageSize); });
    a.section("KBDM", [&] {
        words(a, m.keyboard.keyMatrix);
        words(a, m.keyboard.previousKeyMatrix);
        a.u8(m.keyboard.kbdRow);
    });
    a.section("HOST", [&] { hostFields(a, host); });
}

// --- Header ---------------------------------------------------------------------

uint32_t fileCrc(std::span<const uint8_t> file) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, file.data(), static_cast<uInt>(crcOffset));
    crc = crc32(crc, file.data() + stateHeaderSize, static_cast<uInt>(file.size() - stateHeaderSize));
    return static_cast<uint32_t>(crc);
}

bool samePageTables(const MemoryMap& a, const MemoryMap& b) {
    return std::memcmp(a.haltPages, b.haltPages, sizeof a.haltPages) == 0 &&
           std::memcmp(a.userPages, b.userPages, sizeof a.userPages) == 0 &&
           std::memcmp(a.planeModes, b.planeModes, sizeof a.planeModes) == 0;
}

bool standardCosts(const Cpu& cpu) {
    const CostTable& c = pk11Costs;
    return cpu.costAdjust == c.costAdjust && cpu.costTick == c.costTick && cpu.costShort == c.costShort &&
           cpu.costMedium == c.costMedium && cpu.costFetch == c.costFetch && cpu.costCycle == c.costCycle &&
           cpu.costLong == c.costLong;
}

Status savable(const Machine& m) {
    if (!m.cpu.atInstructionBoundary() || m.cpu.nextStep != &Cpu::decode)
        return failure("the processor is inside an instruction");
    if (!standardCosts(m.cpu))
        return failure("the processor runs another cost table");
    MemoryMap derived;
    derivePageTables(m.registers, derived);
    if (!samePageTables(derived, m.map))
        return failure("the page tables do not follow the page registers");
    return {};
}

// What a state must hold beyond well-formed fields.
Status consistent(const Machine& m, const SavedHostState& host) {
    const int32_t frameBudget = pk11Costs.costTick * cyclesPerFrame;
    if (m.cpu.budget > frameBudget || m.cpu.budget < -frameBudget)
        return failure("the processor's budget " + std::to_string(m.cpu.budget) + " is beyond one frame");
    if (m.keyboard.kbdRow >= keyMatrixRows)
        return failure("the keyboard row " + std::to_string(m.keyboard.kbdRow) + " does not exist");
    if (host.clockFrame > latestClockFrame)
        return failure("the clock is past the year 9999");
    return {};
}

// The processor's fixed parts and the derived tables of a machine whose
// fields were just read.
void settle(Machine& m) {
    installIoHandlers(*m.io);
    installCosts(m.cpu);
    installBusSlots(m.cpu);
    m.cpu.busOp = m.cpu.slots.fetch;
    m.cpu.nextStep = &Cpu::decode;
    derivePageTables(m.registers, m.map);
}

std::string truncatedText(size_t have, size_t need) {
    return "it is truncated: " + std::to_string(have) + " bytes of " + std::to_string(need);
}

// The header's checks, in the order that tells the most: a file that is no
// state at all, then one of another version (whose header may differ beyond
// the version), then the rest. Returns the payload's compressed bytes.
Status checkHeader(std::span<const uint8_t> file, uint32_t& payloadSize) {
    const size_t prefix = std::min(file.size(), magicSize);
    if (prefix == 0 || std::memcmp(file.data(), stateMagic, prefix) != 0)
        return failure("it is not a Korvalith state file");
    if (file.size() < 24)
        return failure(truncatedText(file.size(), stateHeaderSize));
    const uint32_t version = getLittle32(file.data() + 16);
    if (version != stateFormatVersion)
        return failure("it is of format version " + std::to_string(version) + "; this Korvalith reads version " +
                       std::to_string(stateFormatVersion));
    if (file.size() < stateHeaderSize)
        return failure(truncatedText(file.size(), stateHeaderSize));
    if (getLittle32(file.data() + 20) != stateHeaderSize)
        return failure("it is damaged: the header size is " + std::to_string(getLittle32(file.data() + 20)));
    char name[machineNameSize + 1] = {};
    std::memcpy(name, file.data() + 24, machineNameSize);
    if (std::strcmp(name, stateMachineName) != 0 || name[machineNameSize - 1] != 0)
        return failure("it is a state of another machine");
    if (getLittle32(file.data() + 40) != sizeof(MemoryBlock) || getLittle32(file.data() + 44) != diskImageSize)
        return failure("it is a state of a machine with other memory or disk sizes");
    if (getLittle32(file.data() + 56) != zlibCompression)
        return failure("it is damaged: unknown compression " + std::to_string(getLittle32(file.data() + 56)));
    const uint64_t compressed = getLittle32(file.data() + 52);
    if (file.size() - stateHeaderSize < compressed)
        return failure(truncatedText(file.size(), stateHeaderSize + compressed));
    if (file.size() - stateHeaderSize > compressed)
        return failure("it is damaged: " + std::to_string(file.size() - stateHeaderSize - compressed) +
                       " bytes follow the payload");
    if (fileCrc(file) != getLittle32(file.data() + crcOffset))
        return failure("it is damaged: its checksum does not match");
    payloadSize = getLittle32(file.data() + 48);
    if (payloadSize > largestPayload)
        return failure("it is damaged: a payload of " + std::to_string(payloadSize) + " bytes");
    return {};
}

Status unpack(std::span<const uint8_t> file, std::vector<uint8_t>& payload, uint32_t payloadSize) {
    payload.assign(payloadSize, 0);
    uLongf unpacked = payloadSize;
    const int status =
        uncompress(payload.data(), &unpacked, file.data() + stateHeaderSize, uLong(file.size() - stateHeaderSize));
    if (status != Z_OK || unpacked != payloadSize)
        return failure("it is damaged: its payload does not unpack");
    return {};
}

// Reads the whole payload into `m`.
Status readPayload(std::span<const uint8_t> payload, Machine& m, SavedHostState& host) {
    StateReader reader(payload);
    stateSections(reader, m, host);
    if (reader.error.empty() && !reader.atEnd())
        reader.error = "bytes follow the last section";
    if (!reader.error.empty())
        return failure(reader.error);
    return {};
}

// The machine a state is checked in before it is copied into the running one.
Result<std::unique_ptr<Machine>> stagingMachine() {
    std::unique_ptr<Machine> staging = createMachine(nullptr);
    if (!staging)
        return failure("there is no memory for a second machine to check it in");
    return staging;
}

} // namespace

Result<std::vector<uint8_t>> encodeState(const Machine& m, const SavedHostState& host) {
    if (Status fit = savable(m); !fit)
        return fit.failed();
    std::vector<uint8_t> payload;
    StateWriter writer(payload);
    stateSections(writer, m, host);

    uLongf packedSize = compressBound(uLong(payload.size()));
    std::vector<uint8_t> file(stateHeaderSize + packedSize, 0);
    if (compress2(file.data() + stateHeaderSize, &packedSize, payload.data(), uLong(payload.size()), Z_BEST_SPEED) !=
        Z_OK)
        return failure("the payload does not compress");
    file.resize(stateHeaderSize + packedSize);
    std::memcpy(file.data(), stateMagic, magicSize);
    putLittle32(file.data() + 16, stateFormatVersion);
    putLittle32(file.data() + 20, stateHeaderSize);
    std::memcpy(file.data() + 24, stateMachineName, sizeof stateMachineName);
    putLittle32(file.data() + 40, sizeof(MemoryBlock));
    putLittle32(file.data() + 44, diskImageSize);
    putLittle32(file.data() + 48, static_cast<uint32_t>(payload.size()));
    putLittle32(file.data() + 52, static_cast<uint32_t>(packedSize));
    putLittle32(file.data() + 56, zlibCompression);
    putLittle32(file.data() + crcOffset, fileCrc(file));
    return file;
}

Result<SavedHostState> decodeState(Machine& m, std::span<const uint8_t> file, DiskDrives* drives) {
    uint32_t payloadSize = 0;
    if (Status header = checkHeader(file, payloadSize); !header)
        return header.failed();
    std::vector<uint8_t> payload;
    if (Status unpacked = unpack(file, payload, payloadSize); !unpacked)
        return unpacked.failed();
    Result<std::unique_ptr<Machine>> staging = stagingMachine();
    if (!staging)
        return staging.failed();
    SavedHostState host;
    if (Status read = readPayload(payload, **staging, host); !read)
        return failure("it is damaged: " + read.error());
    if (Status fit = consistent(**staging, host); !fit)
        return failure("it is damaged: " + fit.error());
    if (drives)
        detachChangedDiskFiles(*drives, m, **staging);
    SavedHostState again;
    (void)readPayload(payload, m, again); // the same bytes: it cannot fail now
    settle(m);
    return host;
}

Status saveState(const Machine& m, const SavedHostState& host, const std::string& path) {
    const Result<std::vector<uint8_t>> state = encodeState(m, host);
    if (!state)
        return state.failed();
    return writeFileAtomically(path, *state);
}

Result<SavedHostState> loadState(Machine& m, const std::string& path, DiskDrives* drives) {
    ReadableFile file;
    if (Status opened = file.open(path); !opened)
        return opened.failed();
    const uint64_t limit = stateHeaderSize + compressBound(largestPayload);
    if (file.size() > limit)
        return failure("it is " + std::to_string(file.size()) + " bytes, more than any state file");
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size()) + 1);
    const Result<size_t> got = file.read(bytes);
    if (!got)
        return got.failed();
    bytes.resize(*got);
    return decodeState(m, bytes, drives);
}

std::string stateSavedText(const std::string& path) { return "State saved to " + path + "\n"; }
std::string stateLoadedText(const std::string& path) { return "State loaded from " + path + "\n"; }
std::string stateNotSavedText(const std::string& path, const std::string& reason) {
    return "Can't save the state " + path + ": " + reason + "\n";
}
std::string stateNotLoadedText(const std::string& path, const std::string& reason) {
    return "Can't load the state " + path + ": " + reason + "\n";
}

} // namespace korvalith
