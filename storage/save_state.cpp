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
#include "cpu/cpu_fields.h"
#include "storage/state_fields.h"
#include "machine/machine.h"
#include "storage/disk_drives.h"

namespace korvalith {

namespace {

constexpr size_t magicSize = 16;
constexpr size_t machineNameSize = 16;
constexpr uint32_t zlibCompression = 1;
// The checksum's own place in the header. fileCrc stops just before it and goes on after the
// header, so the stored value is never part of what it is computed from.
constexpr size_t crcOffset = 60;
// No version-1 payload comes near this; a file claiming more is refused
// before anything is unpacked.
constexpr size_t largestPayload = 8u << 20;

// The literal's terminating zero is not stored, hence the minus one. A longer or shorter magic
// would no longer end where the version begins, at byte 16.
static_assert(sizeof(stateMagic) - 1 == magicSize, "the magic is 16 bytes");

// --- The sections ---------------------------------------------------------------
// `M` is Machine for a load and const Machine for a save, `H` likewise the
// host's part. Each record's fields stand beside the record.

template <class A, class C>
void cpuFields(A& a, C& cpu) {
    // The field's width picks the call at compile time: four bytes go through i32, every other
    // width through u16. A field of one or eight bytes would need a branch of its own here.
    visitCpuFields(cpu, [&a](const char*, auto& field) {
        if constexpr (sizeof(field) == 4)
            a.i32(field);
        else
            a.u16(field);
    });
}

// The two overloads let stateSections make one call for both directions; the type of `a` decides
// between writing and reading.
void hostPart(StateWriter& a, const HostStatePart& host) { host.write(a); }
void hostPart(StateReader& a, HostStatePart& host) { host.read(a); }

// Memory and images are written from their own records; the reader's
// records are writable, the writer's are not.
template <class T>
uint8_t* writableBytes(T& record) {
    // The record's memory layout is the stored format. The header carries sizeof(MemoryBlock), so
    // a changed size is refused at load, but members reordered within the same size would not be
    // noticed there.
    return reinterpret_cast<uint8_t*>(&record);
}
// Chosen for a const record. It keeps the other overload's name so that the same expression in
// stateSections compiles for a const Machine too.
template <class T>
const uint8_t* writableBytes(const T& record) {
    return reinterpret_cast<const uint8_t*>(&record);
}

// The monitor's command, as a state carries it.
void commandFields(StateWriter& a, const Machine& m) {
    // The machine is const in a save, so the command is reduced in a copy and the running one
    // stays as it is.
    const MonitorCommand carried = carriedCommand(m.command);
    monitorCommandFields(a, carried);
}
void commandFields(StateReader& a, Machine& m) {
    monitorCommandFields(a, m.command);
    // The same reduction as in a save, applied once more to what was read, so a file cannot bring
    // in a command that a save would not have carried.
    m.command = carriedCommand(m.command);
}

// The order of these calls is the order of the payload's bytes, for the writer and the reader
// alike. A section added, moved or resized changes the format and needs a new stateFormatVersion;
// otherwise checkHeader lets older files through and they fail later as damaged.
template <class A, class M, class H>
void stateSections(A& a, M& m, H& host) {
    a.section("CPU ", [&] { cpuFields(a, m.cpu); });
    a.section("MEMB", [&] { a.bytes(writableBytes(*m.memory), sizeof(MemoryBlock)); });
    a.section("SREG", [&] { systemRegisterFields(a, m.registers); });
    a.section("PIC ", [&] { interruptControllerFields(a, m.interrupts); });
    a.section("PPI ", [&] { ppiFields(a, m.ppi); });
    a.section("SNDC", [&] { soundCounterFields(a, m.sound); });
    a.section("FRAM", [&] { frameFields(a, m.frame); });
    a.section("MONI", [&] { commandFields(a, m); });
    a.section("FDC ", [&] { floppyFields(a, *m.floppy); });
    a.section("DSK0", [&] { a.bytes(m.floppy->diskImages[0].data(), diskImageSize); });
    a.section("DSK1", [&] { a.bytes(m.floppy->diskImages[1].data(), diskImageSize); });
    a.section("KBDM", [&] { keyboardFields(a, m.keyboard); });
    a.section("HOST", [&] { hostPart(a, host); });
}

// --- Header ---------------------------------------------------------------------

uint32_t fileCrc(std::span<const uint8_t> file) {
    // Running one CRC over both pieces gives the same value as over the joined bytes. The file
    // must be at least stateHeaderSize long, or the second length wraps around; checkHeader tests
    // that before it calls this.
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

// Refuses a machine that a load could not rebuild. The three conditions mirror what settle puts in
// place without reading it from the file: the start of an instruction, the standard costs, and
// page tables derived from the registers.
Status savable(const Machine& m) {
    if (!m.cpu.atInstructionBoundary() || m.cpu.nextStep != &Cpu::decode)
        return failure("the processor is inside an instruction");
    if (!standardCosts(m.cpu))
        return failure("the processor runs another cost table");
    // The tables are derived afresh and compared, since the payload holds only the registers.
    // Tables that differed from them would silently change across a save and a load.
    MemoryMap derived;
    derivePageTables(m.registers, derived);
    if (!samePageTables(derived, m.map))
        return failure("the page tables do not follow the page registers");
    return {};
}

// What a state must hold beyond well-formed fields.
Status consistent(const Machine& m) {
    // The budget may be negative as well as positive, so both sides are bounded; exactly one frame
    // either way still passes.
    const int32_t frameBudget = pk11Costs.costTick * cyclesPerFrame;
    if (m.cpu.budget > frameBudget || m.cpu.budget < -frameBudget)
        return failure("the processor's budget " + std::to_string(m.cpu.budget) + " is beyond one frame");
    if (m.keyboard.kbdRow >= keyMatrixRows)
        return failure("the keyboard row " + std::to_string(m.keyboard.kbdRow) + " does not exist");
    return {};
}

// The processor's fixed parts and the derived tables of a machine whose
// fields were just read.
void settle(Machine& m) {
    // Runs after the fields are read, because the page tables come from the loaded registers. The
    // bus slots must be installed before busOp takes its fetch entry from them.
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
    // A short file is compared as far as it goes: five bytes that match the magic are reported as
    // a truncated state, not as a foreign file. An empty file needs its own test, because
    // comparing zero bytes counts as equal.
    const size_t prefix = std::min(file.size(), magicSize);
    if (prefix == 0 || std::memcmp(file.data(), stateMagic, prefix) != 0)
        return failure("it is not a Korvalith state file");
    // Magic, version and header size take 16 + 4 + 4 bytes. Only these are required before the
    // version is judged, as another version's header may be shorter than this one's.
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
    // One byte longer than the field and zero-filled, so strcmp stops even if the file's 16 bytes
    // hold no zero. The test of the last byte then limits a name to 15 characters.
    char name[machineNameSize + 1] = {};
    std::memcpy(name, file.data() + 24, machineNameSize);
    if (std::strcmp(name, stateMachineName) != 0 || name[machineNameSize - 1] != 0)
        return failure("it is a state of another machine");
    if (getLittle32(file.data() + 40) != sizeof(MemoryBlock) || getLittle32(file.data() + 44) != diskImageSize)
        return failure("it is a state of a machine with other memory or disk sizes");
    if (getLittle32(file.data() + 56) != zlibCompression)
        return failure("it is damaged: unknown compression " + std::to_string(getLittle32(file.data() + 56)));
    // The length must match exactly. With 1,000 stored and 1,003 bytes after the header, the
    // message reports 3 bytes following the payload. The subtraction cannot wrap, as a whole
    // header was required above.
    const uint64_t compressed = getLittle32(file.data() + 52);
    if (file.size() - stateHeaderSize < compressed)
        return failure(truncatedText(file.size(), stateHeaderSize + compressed));
    if (file.size() - stateHeaderSize > compressed)
        return failure("it is damaged: " + std::to_string(file.size() - stateHeaderSize - compressed) +
                       " bytes follow the payload");
    if (fileCrc(file) != getLittle32(file.data() + crcOffset))
        return failure("it is damaged: its checksum does not match");
    payloadSize = getLittle32(file.data() + 48);
    // A matching checksum does not bound this number, which could be up to 4 GiB. It is limited to
    // 8 MiB here because unpack allocates that much before it unpacks anything.
    if (payloadSize > largestPayload)
        return failure("it is damaged: a payload of " + std::to_string(payloadSize) + " bytes");
    return {};
}

Status unpack(std::span<const uint8_t> file, std::vector<uint8_t>& payload, uint32_t payloadSize) {
    payload.assign(payloadSize, 0);
    // Goes in as the room available and comes back as the bytes produced. A payload that is too
    // long makes uncompress fail; one that is too short still returns Z_OK, so the size is
    // compared as well.
    uLongf unpacked = payloadSize;
    const int status =
        uncompress(payload.data(), &unpacked, file.data() + stateHeaderSize, uLong(file.size() - stateHeaderSize));
    if (status != Z_OK || unpacked != payloadSize)
        return failure("it is damaged: its payload does not unpack");
    return {};
}

// Reads the whole payload into `m`.
Status readPayload(std::span<const uint8_t> payload, Machine& m, HostStatePart& host) {
    StateReader reader(payload);
    stateSections(reader, m, host);
    // The reader keeps its error as text, so the sections run without a check after each. Leftover
    // bytes are reported only if nothing failed earlier, which keeps the first cause in the
    // message.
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

Result<std::vector<uint8_t>> encodeState(const Machine& m, const HostStatePart& host) {
    if (Status fit = savable(m); !fit)
        return fit.failed();
    std::vector<uint8_t> payload;
    StateWriter writer(payload);
    stateSections(writer, m, host);

    uLongf packedSize = compressBound(uLong(payload.size()));
    // Sized for the worst case, so the payload is compressed straight into its place behind the
    // header; the resize below then drops the unused end.
    std::vector<uint8_t> file(stateHeaderSize + packedSize, 0);
    if (compress2(file.data() + stateHeaderSize, &packedSize, payload.data(), uLong(payload.size()), Z_BEST_SPEED) !=
        Z_OK)
        return failure("the payload does not compress");
    file.resize(stateHeaderSize + packedSize);
    std::memcpy(file.data(), stateMagic, magicSize);
    putLittle32(file.data() + 16, stateFormatVersion);
    putLittle32(file.data() + 20, stateHeaderSize);
    // The terminator is copied too, and the rest of the field stays zero from the vector's fill.
    // The name must fit its 16 bytes, since the next field begins at 40.
    std::memcpy(file.data() + 24, stateMachineName, sizeof stateMachineName);
    putLittle32(file.data() + 40, sizeof(MemoryBlock));
    putLittle32(file.data() + 44, diskImageSize);
    putLittle32(file.data() + 48, static_cast<uint32_t>(payload.size()));
    putLittle32(file.data() + 52, static_cast<uint32_t>(packedSize));
    putLittle32(file.data() + 56, zlibCompression);
    // Must stay the last field written: the checksum covers the first 60 bytes and the compressed
    // payload, so a later change to either would make the file refuse to load.
    putLittle32(file.data() + crcOffset, fileCrc(file));
    return file;
}

// Until the staging copy has passed every check, each failure returns with `m` untouched.
Status decodeState(Machine& m, std::span<const uint8_t> file, HostStatePart& host, DiskDrives* drives) {
    uint32_t payloadSize = 0;
    if (Status header = checkHeader(file, payloadSize); !header)
        return header.failed();
    std::vector<uint8_t> payload;
    if (Status unpacked = unpack(file, payload, payloadSize); !unpacked)
        return unpacked.failed();
    Result<std::unique_ptr<Machine>> staging = stagingMachine();
    if (!staging)
        return staging.failed();
    if (Status read = readPayload(payload, **staging, host); !read)
        return failure("it is damaged: " + read.error());
    if (Status fit = consistent(**staging); !fit)
        return failure("it is damaged: " + fit.error());
    // Has to come before `m` is overwritten, while the old machine and the checked new one can
    // both be looked at. Without drives there is nothing to detach.
    if (drives)
        detachChangedDiskFiles(*drives, m, **staging);
    (void)readPayload(payload, m, host); // the same bytes: it cannot fail now
    // Only the running machine needs this; the staging one is checked and thrown away without ever
    // executing.
    settle(m);
    return {};
}

Status saveState(const Machine& m, const HostStatePart& host, const std::string& path) {
    // The whole file is built in memory first, so a machine that cannot be saved leaves an
    // existing file at the path alone.
    const Result<std::vector<uint8_t>> state = encodeState(m, host);
    if (!state)
        return state.failed();
    return writeFileAtomically(path, *state);
}

Status loadState(Machine& m, const std::string& path, HostStatePart& host, DiskDrives* drives) {
    ReadableFile file;
    if (Status opened = file.open(path); !opened)
        return opened.failed();
    // The largest payload allowed, at zlib's worst-case packed size, plus the header. Testing
    // against it comes before the buffer is allocated from the file's size.
    const uint64_t limit = stateHeaderSize + compressBound(largestPayload);
    if (file.size() > limit)
        return failure("it is " + std::to_string(file.size()) + " bytes, more than any state file");
    // The extra byte makes room to notice a file that grew after its size was taken: what is read
    // then runs past the payload and checkHeader refuses it.
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size()) + 1);
    const Result<size_t> got = file.read(bytes);
    if (!got)
        return got.failed();
    bytes.resize(*got);
    return decodeState(m, bytes, host, drives);
}

// These texts end their own line. The reasons from this code read on after the colon, as in "Can't
// load the state a: it is not a Korvalith state file".
std::string stateSavedText(const std::string& path) { return "State saved to " + path + "\n"; }
std::string stateLoadedText(const std::string& path) { return "State loaded from " + path + "\n"; }
std::string stateNotSavedText(const std::string& path, const std::string& reason) {
    return "Can't save the state " + path + ": " + reason + "\n";
}
std::string stateNotLoadedText(const std::string& path, const std::string& reason) {
    return "Can't load the state " + path + ": " + reason + "\n";
}

} // namespace korvalith
