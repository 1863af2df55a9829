// Save states: the whole machine, and the host's part that its next frames
// depend on, in one file, taken between two runFrame calls and put back so
// that the frames after it run exactly as they would have.
//
// When a state may be taken: whenever runFrame has returned, at a frame's
// end (`frame.inFrame` false) or at the monitor's prompt inside a frame
// (`frame.inFrame` true; the next runFrame goes on with that frame). Either
// way the processor stands at an instruction boundary, where its step state
// is always "the fetch slot, then decode": the file says nothing of step or
// slot pointers, and a machine whose processor is anywhere else is not saved.
//
// The file, format version 1. Numbers are little-endian.
//
//   offset  size  header (64 bytes, not compressed)
//        0    16  magic "Korvalith state\n"
//       16     4  format version (1)
//       20     4  header size (64)
//       24    16  machine "PK-11/16", zero padded
//       40     4  memory block bytes (4,218,880)
//       44     4  disk image bytes (819,200)
//       48     4  payload bytes, before compression
//       52     4  payload bytes, compressed
//       56     4  compression: 1 = zlib (deflate)
//       60     4  CRC-32 of every byte of the file but these four
//       64     .  the compressed payload
//
// The magic, the version and the header size stay where they are in every
// later version, so a reader can always tell a state file and its version
// apart; a version it does not know it refuses by number.
//
// The payload is a row of sections, each a 4-byte tag, a 4-byte length and
// the bytes; version 1 has these, in this order and of exactly these sizes:
//   "CPU "  R0-R7, PSW, IR, the prefetch pair, the bus latches (address,
//           dataIn, dataOut, latch), PC', PSW', indexBase, the budget and
//           the halt vector base. The cost table is the PK-11/16's and the
//           slots are the machine's: neither is stored.
//   "MEMB"  the memory block: 4 MB of RAM, the ROM pad and the ROM as they
//           are (a ROM written in HALT mode keeps its writes)
//   "SREG"  the 16 page registers and the clock registers. The page tables
//           are not stored: they follow from the page registers, and are
//           derived from them again when the state is loaded.
//   "PIC "  eventFlags, PIC_IRQM, PICMR and the vector of the last request
//   "PPI "  the port latches, PPIB, VIRQ, the mouse reports and the mouse
//           input the machine last took, with the parts it has reported
//   "SNDC"  the sound counter's start, latch and half
//   "FRAM"  the time base of the sound counter and whether a frame is open
//   "MONI"  the console monitor's command, address and listing end. The
//           monitor's trace and the folder of its files belong to the
//           session, not to the machine: a loaded state neither starts nor
//           ends a trace.
//   "FDC "  the controller's bytes, counters, status, control, sector
//           buffer and index, and each drive's track, head and sector
//   "DSK0", "DSK1"  the drives' images as the machine holds them
//   "KBDM"  the keyboard matrix's rows, the rows before the last scan and
//           the row pointer
//   "HOST"  the host's part (SavedHostState below): the emulated clock, the
//           key states and the mouse as the host's input left them. Its one
//           part of no fixed size is the row of held-back key changes: a
//           count (at most stateKeyChangeLimit) and two bytes a change. Which
//           disk files the drives write to, the frame delay, the
//           presentation and the window are the session's, not the state's.
//
// Loading is safe against any file: every length is checked against the
// sizes this version fixes (nothing is allocated from a size in the file),
// the checksum is checked before the payload is unpacked into a buffer of
// the known size, and the payload is first read into a staging machine and
// checked there; only a state that passed everything is copied into the
// running machine. A file refused for any reason leaves the machine exactly
// as it was.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvalith {

struct DiskDrives;
struct Machine;

constexpr uint32_t stateFormatVersion = 1;
constexpr char stateMagic[] = "Korvalith state\n"; // 16 bytes, without the terminating zero
constexpr char stateMachineName[] = "PK-11/16";
constexpr size_t stateHeaderSize = 64;

// The emulated clock runs at the machine's frame rate: 160,000 ticks of
// its 8 MHz clock are one 50 Hz field.
constexpr uint32_t emulatedFramesPerSecond = 50;

// A key change the host's latch holds back: the key (a KeyIndex) and
// whether it goes down.
struct SavedKeyChange {
    uint8_t key = 0;
    bool down = false;
};

// The most held-back key changes a state may carry.
constexpr uint32_t stateKeyChangeLimit = 4096;

// The host's part of a state.
struct SavedHostState {
    // The clock: false follows the host's local time; true is the emulated
    // clock at `clockFrame` frames (at 50 a second) since 1970-01-01 00:00:00
    // local time, the time of the frame that starts next.
    bool emulatedClock = false;
    uint64_t clockFrame = 0;
    // The key states by KeyIndex: as the host's events left them, as the
    // host's latch has handed them to the frames so far, and the snapshot of
    // the last frame (the next frame's "previous" keys); then the key
    // changes the latch still holds back, oldest first.
    std::array<uint8_t, 256> liveKeys{};
    std::array<uint8_t, 256> latchedKeys{};
    std::array<uint8_t, 256> currentKeys{};
    bool keyboardCaptured = false;
    std::vector<SavedKeyChange> pendingKeyChanges;
    // The host's mouse: trapping, the raw sums of the current hold, the
    // count of holds and the buttons.
    bool mouseTrapArmed = false;
    bool mouseTrapped = false;
    int32_t mouseSumX = 0;
    int32_t mouseSumY = 0;
    uint32_t mouseHolds = 0;
    uint8_t mouseButtons = 0;
    uint8_t lastRawButtonFlags = 0;
};

// The largest clock a state may hold: the end of the year 9999.
constexpr uint64_t latestClockFrame = uint64_t(253402300799) * emulatedFramesPerSecond;

// The state file's bytes for the machine as it stands. Refused (with the
// reason) when the processor is not at an instruction boundary, the drives
// are not allocated, or the machine has been changed behind its registers
// (page tables that do not follow the page registers, another cost table).
Result<std::vector<uint8_t>> encodeState(const Machine& machine, const SavedHostState& host);

// Puts the state in `bytes` into the machine and gives the host's part, or
// refuses it and leaves the machine as it was. A drive of `drives` whose
// file no longer holds what the state's disk holds stops writing to it
// (storage/disk_drives.h). The reasons: "it is not a
// Korvalith state file", "it is truncated: ...", "it is damaged: ...", "it
// is of format version N; this Korvalith reads version 1", "it is a state of
// another machine".
Result<SavedHostState> decodeState(Machine& machine, std::span<const uint8_t> bytes, DiskDrives* drives = nullptr);

// The file forms. saveState writes through an atomic file, so an old state
// of the same name stays whole until the new one is complete. loadState
// reads a regular file only.
Status saveState(const Machine& machine, const SavedHostState& host, const std::string& path);
Result<SavedHostState> loadState(Machine& machine, const std::string& path, DiskDrives* drives = nullptr);

// The messages the hosts print for them.
std::string stateSavedText(const std::string& path);
std::string stateLoadedText(const std::string& path);
std::string stateNotSavedText(const std::string& path, const std::string& reason);
std::string stateNotLoadedText(const std::string& path, const std::string& reason);

} // namespace korvalith
