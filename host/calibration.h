// Refresh calibration: how many scan lines a display refresh takes and how
// fast the display really refreshes, timed against the sound card's sample
// clock. The clocks are given from outside, so the same algorithm runs on
// the SDL shell's clocks and on simulated ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvalith {

constexpr std::uint32_t sampleRate = 48000;
constexpr std::uint32_t bytesPerSampleFrame = 4;
constexpr std::uint32_t soundBufferBytes = 32768;
constexpr std::uint32_t soundBufferMask = soundBufferBytes - 1;
// A sound clock that moves in steps above this many bytes is too coarse.
constexpr std::uint32_t audioStepLimit = 16;
constexpr int calibrationMeasures = 100;
constexpr int audioGrainChanges = 10;

// The waits that would otherwise wait for ever on a stopped clock.
constexpr std::uint64_t audioGrainTimeoutMicroseconds = 2000000;
constexpr std::uint64_t rasterWaitTimeoutMicroseconds = 250000;

struct CalibrationClocks {
    // Height of the current display mode; false when it cannot be read.
    std::function<bool(std::uint32_t& height)> readDisplayMode;
    // The display's scan line: 0 at the top, counting through the blank.
    std::function<std::uint32_t()> readScanLine;
    // The sound buffer's play position in bytes, 0..soundBufferBytes-1.
    std::function<std::uint32_t()> readPlayPosition;
    std::function<void()> sleepMillisecond;
    // A monotonic clock, only for bounding the waits.
    std::function<std::uint64_t()> nowMicroseconds;
    // Around the three reads of one sample; either may be empty.
    std::function<void()> raisePriority;
    std::function<void()> restorePriority;
};

struct RefreshCalibration {
    std::uint32_t visibleScanLines = 0;
    std::uint32_t totalScanLines = 0;
    std::uint32_t monitorFrequency = 0; // whole hertz from the display; 0 if none
    std::uint32_t refreshRate = 0;      // 8.8 fixed point hertz
    std::int32_t refreshDeviation = 0;  // 8.8 fixed point
    bool audioClockUsable = true;
};

// Measures and fills `calibration`; texts it prints are appended to `log`.
// True when the total is settled and either the sound clock is too coarse
// or three consecutive estimates agree.
bool calibrateRefresh(RefreshCalibration& calibration, const CalibrationClocks& clocks, std::string& log);

// The start-up lines that follow the calibration: the failure line, the
// total raised to the visible lines, then deviation (only with a usable
// sound clock), frequency and scan lines.
std::string calibrationReport(bool calibrated, RefreshCalibration& calibration);

} // namespace korvalith
