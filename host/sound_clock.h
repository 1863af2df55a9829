// The sound device: an SDL output stream that plays silence for the life of
// the program. What it has consumed, counted by its callback, is the play
// position the refresh calibration times the display against. The emulated
// machine is silent on the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace korvalith {

struct SoundClock {
    std::uint32_t device = 0;  // SDL_AudioDeviceID; 0 when none is open
    bool audioStarted = false; // SDL's audio subsystem is up
    std::atomic<std::uint64_t> consumedBytes{0};
    std::atomic<bool> soundMuted{false};
};

// Opens the default output at 48000 Hz, 16 bits, 2 channels and starts it.
// Returns the console lines. Without a device (a server, CI) the line says
// so and the program goes on: `device` stays 0.
std::string openSoundClock(SoundClock& sound);

// The consumed bytes modulo the 32768-byte loop, like a looping buffer's
// play cursor.
std::uint32_t soundPlayPosition(const SoundClock& sound);

// The end of start-up. The stream only ever carries silence, so muting
// changes nothing audible; it is recorded for the record's sake.
void muteSound(SoundClock& sound);

void closeSoundClock(SoundClock& sound);

} // namespace korvalith
