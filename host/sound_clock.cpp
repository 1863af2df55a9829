/*
 * Opens an SDL audio stream that plays zeros and uses it as a clock. SDL calls playSilence
 * whenever the device wants data, and each call adds the block's length to consumedBytes, which
 * soundPlayPosition reads as a position in a loop. The counter is atomic because the callback runs
 * on SDL's audio thread. openSoundClock hands SDL the SoundClock's address, so the object must
 * stay in place until closeSoundClock.
 */
#include "host/sound_clock.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/calibration.h"
#include "host/quiet_stderr.h"

namespace korvalith {

static constexpr const char* textSoundFormat = "Sound: %dHz, %dbit, %d channels\n";
static constexpr const char* textBufferSize = "Audiobuffer size: 0x%X\n";
static constexpr const char* textNoSound = "Sound: no device (%s), the refresh is not timed against it\n";

// Small callback blocks keep the play position as fine as SDL lets it be.
static constexpr Uint16 callbackSampleFrames = 256;

static void playSilence(void* userdata, Uint8* stream, int length) {
    SoundClock& sound = *static_cast<SoundClock*>(userdata);
    std::memset(stream, 0, static_cast<std::size_t>(length));
    // Relaxed order is enough: the count guards no other data, and a reader needs just a whole
    // value.
    sound.consumedBytes.fetch_add(static_cast<std::uint64_t>(length), std::memory_order_relaxed);
}

static std::string line(const char* format, int a, int b = 0, int c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string openSoundClock(SoundClock& sound) {
    const QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        char text[300];
        std::snprintf(text, sizeof text, textNoSound, SDL_GetError());
        return text;
    }
    // Noted before the device is opened, so closeSoundClock still shuts the subsystem down when
    // opening the device fails.
    sound.audioStarted = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(sampleRate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    // 256 frames of 4 bytes are 1024 bytes, about 5.3 ms at 48000 Hz.
    wanted.samples = callbackSampleFrames;
    wanted.callback = playSilence;
    wanted.userdata = &sound;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the device, so the callback
    // consumes exactly 48000 sample frames of 4 bytes a second.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        char text[300];
        std::snprintf(text, sizeof text, textNoSound, SDL_GetError());
        return text;
    }
    sound.device = device;
    std::string text = line(textSoundFormat, obtained.freq, SDL_AUDIO_BITSIZE(obtained.format), obtained.channels);
    text += line(textBufferSize, static_cast<int>(soundBufferBytes));
    // SDL opens a device paused; without this call the callback never runs and the position stays
    // at 0.
    SDL_PauseAudioDevice(device, 0);
    return text;
}

// Cutting the count to 32 bits loses nothing, since 2^32 is a whole number of 32768-byte loops.
// 40000 bytes consumed give 7232.
std::uint32_t soundPlayPosition(const SoundClock& sound) {
    return static_cast<std::uint32_t>(sound.consumedBytes.load(std::memory_order_relaxed)) & soundBufferMask;
}

void muteSound(SoundClock& sound) { sound.soundMuted = true; }

// The device goes before its subsystem. Both notes are reset, so a second call does nothing.
void closeSoundClock(SoundClock& sound) {
    if (sound.device)
        SDL_CloseAudioDevice(sound.device);
    sound.device = 0;
    if (sound.audioStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sound.audioStarted = false;
}

} // namespace korvalith
