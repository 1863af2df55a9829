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
//   "MONI"  the console monitor's command, address and listing end; a
//           command other than a running one (r, e, f) is carried as a
//           plain stop (0), at the save and at the load, so that a state
//           never carries a pending file command (machine/monitor_hook.h). The
//           monitor's trace and the folder of its files belong to the
//           session, not to the machine: a loaded state neither starts nor
//           ends a trace.
//   "FDC "  the controller's bytes, counters, status, control, sector
//           buffer and index, and each drive's track, head and sector
//   "DSK0", "DSK1"  the drives' images as the machine holds them
//   "KBDM"  the keyboard matrix's rows, the rows before the last scan and
//           the row pointer
//   "HOST"  the host's part (HostStatePart below; host/host_state_file.h
//           has its fields): the emulated clock, the key states and the
//           mouse as the host's input left them. Which disk files the drives
//           write to, the frame delay, the presentation and the window are
//           the session's, not the state's.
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

class StateReader;
class StateWriter;

// The host's part of a state, its "HOST" section: the fields are the
// host's own (host/host_state_file.h), written and read through the same
// calls as the machine's (storage/state_fields.h). A value the host cannot
// take fails the reader, and the state is refused.
class HostStatePart {
public:
    virtual void write(StateWriter& writer) const = 0;
    virtual void read(StateReader& reader) = 0;

protected:
    ~HostStatePart() = default;
};

// The state file's bytes for the machine as it stands. Refused (with the
// reason) when the processor is not at an instruction boundary, the drives
// are not allocated, or the machine has been changed behind its registers
// (page tables that do not follow the page registers, another cost table).
Result<std::vector<uint8_t>> encodeState(const Machine& machine, const HostStatePart& host);

// Puts the state in `bytes` into the machine and its host's part into
// `host`, or refuses it and leaves the machine as it was (`host` then holds
// nothing to use). A drive of `drives` whose
// file no longer holds what the state's disk holds stops writing to it
// (storage/disk_drives.h). The reasons: "it is not a
// Korvalith state file", "it is truncated: ...", "it is damaged: ...", "it
// is of format version N; this Korvalith reads version 1", "it is a state of
// another machine".
Status decodeState(Machine& machine, std::span<const uint8_t> bytes, HostStatePart& host, DiskDrives* drives = nullptr);

// The file forms. saveState writes through an atomic file, so an old state
// of the same name stays whole until the new one is complete. loadState
// reads a regular file only.
Status saveState(const Machine& machine, const HostStatePart& host, const std::string& path);
Status loadState(Machine& machine, const std::string& path, HostStatePart& host, DiskDrives* drives = nullptr);

// The messages the hosts print for them.
std::string stateSavedText(const std::string& path);
std::string stateLoadedText(const std::string& path);
std::string stateNotSavedText(const std::string& path, const std::string& reason);
std::string stateNotLoadedText(const std::string& path, const std::string& reason);

} // namespace korvalith
