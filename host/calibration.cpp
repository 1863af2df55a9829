#include "host/calibration.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace korvalith {

static constexpr const char* textMinimalAudioStep = "Minimal audio step = %d\n";
static constexpr const char* textAudioClockStopped = "Minimal audio step = none, the sound clock did not move\n";
static constexpr const char* textMeasures = "%d measures\n";
static constexpr const char* textCalibrationFailed = "Error! Can't correct determine FPS or Overscan!\n";
static constexpr const char* textDeviation = "FPS Deviation - %.3f%%\n";
static constexpr const char* textFrequency = "Monitor frequency - %dHz (%.3fHz)\n";
static constexpr const char* textScanLines = "Visible/Total scanlines - %d / %d\n";

template <typename... Args>
static void appendf(std::string& log, const char* format, Args... args) {
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    log += line;
}

// One accepted sample: the scan line halfway through it and the play position.
struct CalibrationSample {
    std::int64_t mid = -1; // -1: slot not yet filled
    std::uint32_t position = 0;
};

// Polls the play position without sleeping until it changed ten times; the
// smallest step tells how fine the sound clock is. A change away from
// position 0 gives no step (the buffer may just have started).
static void measureAudioGrain(RefreshCalibration& calibration, const CalibrationClocks& clocks, std::string& log) {
    std::uint32_t smallest = UINT32_MAX;
    std::uint32_t previous = clocks.readPlayPosition();
    int changes = 0;
    const std::uint64_t start = clocks.nowMicroseconds();
    while (changes < audioGrainChanges) {
        const std::uint32_t position = clocks.readPlayPosition();
        if (position != previous) {
            if (previous != 0)
                smallest = std::min(smallest, position - previous);
            previous = position;
            ++changes;
        } else if (clocks.nowMicroseconds() - start > audioGrainTimeoutMicroseconds) {
            break;
        }
    }
    if (smallest > audioStepLimit)
        calibration.audioClockUsable = false;
    if (smallest == UINT32_MAX) {
        log += textAudioClockStopped;
        return;
    }
    appendf(log, textMinimalAudioStep, static_cast<int>(smallest / bytesPerSampleFrame));
}

// Sleeps in 1 ms steps until the raster is in the lower half of the frame.
static bool waitForLowerHalf(const CalibrationClocks& clocks, std::uint32_t halfway) {
    const std::uint64_t start = clocks.nowMicroseconds();
    for (;;) {
        clocks.sleepMillisecond();
        if (clocks.readScanLine() >= halfway)
            return true;
        if (clocks.nowMicroseconds() - start > rasterWaitTimeoutMicroseconds)
            return false;
    }
}

// Follows the raster down until it wraps to the top; the highest line seen
// plus one is the frame's raster total (0 when the wait timed out).
static std::uint32_t findFrameEnd(const CalibrationClocks& clocks) {
    const std::uint64_t start = clocks.nowMicroseconds();
    std::uint32_t highest = 0;
    std::uint32_t line = clocks.readScanLine();
    while (line >= highest) {
        highest = line;
        line = clocks.readScanLine();
        if (clocks.nowMicroseconds() - start > rasterWaitTimeoutMicroseconds)
            return 0;
    }
    return highest + 1;
}

// The refresh rate (8.8 fixed point) from two samples one frame apart, or
// false when the positions are equal modulo the buffer and no rate follows.
static bool estimateRate(std::uint32_t total, const CalibrationSample& older, const CalibrationSample& newer,
                         std::int32_t& rate) {
    const std::int32_t lines = static_cast<std::int32_t>(total - static_cast<std::uint32_t>(older.mid) +
                                                         static_cast<std::uint32_t>(newer.mid));
    const std::uint32_t frames =
        ((newer.position - older.position) / bytesPerSampleFrame) & (soundBufferMask / bytesPerSampleFrame);
    const std::uint32_t divisor = frames * total;
    if (divisor == 0)
        return false;
    const std::uint64_t dividend = static_cast<std::uint64_t>(static_cast<std::int64_t>(lines) * sampleRate * 256);
    rate = static_cast<std::int32_t>(static_cast<std::uint32_t>(dividend / divisor));
    return true;
}

bool calibrateRefresh(RefreshCalibration& calibration, const CalibrationClocks& clocks, std::string& log) {
    std::uint32_t height = 0;
    if (!clocks.readDisplayMode(height))
        return false;
    calibration.visibleScanLines = height;
    calibration.refreshRate = calibration.monitorFrequency * 256;
    calibration.refreshDeviation = 16777215;

    if (calibration.audioClockUsable)
        measureAudioGrain(calibration, clocks, log);

    std::uint32_t totalA = 0, totalB = 0;
    bool settled = false;
    std::array<CalibrationSample, 4> history{};
    for (int measure = 0; measure < calibrationMeasures; ++measure) {
        if (!waitForLowerHalf(clocks, calibration.visibleScanLines / 2))
            return false;
        const std::uint32_t total = findFrameEnd(clocks);
        if (total == 0)
            return false;

        if (!settled) {
            calibration.totalScanLines = totalA;
            if (totalA == totalB && totalB == total) {
                settled = true;
                if (!calibration.audioClockUsable)
                    return true;
            }
        }
        totalA = totalB;
        totalB = total;

        if (clocks.raisePriority)
            clocks.raisePriority();
        const std::uint32_t line1 = clocks.readScanLine();
        const std::uint32_t position = clocks.readPlayPosition();
        const std::uint32_t line2 = clocks.readScanLine();
        if (clocks.restorePriority)
            clocks.restorePriority();

        // The raster wrapped during the sample: it tells nothing.
        if (static_cast<std::int32_t>(line2 - line1) < 0)
            continue;

        std::rotate(history.begin(), history.begin() + 1, history.end());
        history[3] = {static_cast<std::int64_t>((line1 + line2) / 2), position};

        if (!settled || history[0].mid < 0 || history[1].mid < 0 || history[2].mid < 0)
            continue;
        // Without a usable sound clock the settle above has already returned.
        std::array<std::int32_t, 3> rates{};
        bool estimated = true;
        for (int k = 0; k < 3; ++k)
            estimated = estimated && estimateRate(calibration.totalScanLines, history[k], history[k + 1], rates[k]);
        if (!estimated)
            continue;

        const std::int64_t d1 = std::llabs(static_cast<std::int64_t>(rates[0]) - rates[1]);
        const std::int64_t d2 = std::llabs(static_cast<std::int64_t>(rates[1]) - rates[2]);
        const std::int64_t spread = std::max(d1, d2);
        if (spread < calibration.refreshDeviation)
            calibration.refreshDeviation = static_cast<std::int32_t>(spread);
        const std::int32_t limit = rates[1] / 500;
        if (d1 < limit && d2 < limit) {
            calibration.refreshRate =
                static_cast<std::uint32_t>((static_cast<std::int64_t>(rates[0]) + rates[1] + rates[2]) / 3);
            appendf(log, textMeasures, measure);
            return true;
        }
    }
    return false;
}

std::string calibrationReport(bool calibrated, RefreshCalibration& calibration) {
    std::string text;
    if (!calibrated)
        text += textCalibrationFailed;
    if (calibration.totalScanLines < calibration.visibleScanLines)
        calibration.totalScanLines = calibration.visibleScanLines;
    if (calibration.audioClockUsable) {
        // A refresh rate of 0 (no rate from the display, no estimate) has no
        // meaningful share: show the deviation as 0 rather than divide by it.
        const double rate = calibration.refreshRate;
        appendf(text, textDeviation, rate > 0 ? calibration.refreshDeviation * 100.0 / rate : 0.0);
    }
    appendf(text, textFrequency, static_cast<int>(calibration.monitorFrequency), calibration.refreshRate / 256.0);
    appendf(text, textScanLines, static_cast<int>(calibration.visibleScanLines),
            static_cast<int>(calibration.totalScanLines));
    return text;
}

} // namespace korvalith
