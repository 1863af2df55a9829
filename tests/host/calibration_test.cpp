// The refresh calibration against simulated display and sound clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "host/calibration.h"

namespace korvalith {

// A display raster and a sound card on one simulated time line. Every read
// costs a little time, a sleep costs one millisecond; all costs divide the
// frame period so a run is exactly repeatable.
struct SimulatedClocks {
    std::uint64_t nowNs = 0;
    std::uint64_t readCostNs = 2000;
    // display
    bool modeReadable = true;
    std::uint64_t periodNs = 20000000;
    std::uint32_t visibleLines = 600;
    std::uint32_t totalLines = 625;
    bool blankReadable = true; // false: reads during the blank keep the last value
    bool rasterStuck = false;  // a driver without scan lines
    std::uint32_t lastLine = 0;
    // sound: bytes advance at 192000 per second in steps of `stepBytes`
    std::uint32_t stepBytes = 4;
    std::uint64_t soundStopsAtNs = UINT64_MAX;
    bool soundStill = false;
    // the sample, counted from 0, during which the raster wraps
    int wrapSample = -1;
    int sampleIndex = -1;
    bool inSample = false;

    std::uint32_t scanLine() {
        nowNs += readCostNs;
        if (rasterStuck)
            return 0;
        const std::uint32_t line = static_cast<std::uint32_t>((nowNs % periodNs) * totalLines / periodNs);
        if (!blankReadable && line >= visibleLines)
            return lastLine;
        lastLine = line;
        return line;
    }
    std::uint32_t playPosition() {
        nowNs += readCostNs;
        // A thread switch in the middle of a sample: the raster runs into
        // the next frame before the second scan line is read.
        if (inSample && sampleIndex == wrapSample)
            nowNs += periodNs - nowNs % periodNs;
        if (soundStill)
            return 0;
        const std::uint64_t t = nowNs < soundStopsAtNs ? nowNs : soundStopsAtNs;
        const std::uint64_t bytes = t * 192000 / 1000000000;
        return static_cast<std::uint32_t>(bytes / stepBytes * stepBytes) & soundBufferMask;
    }

    CalibrationClocks clocks() {
        CalibrationClocks c;
        c.readDisplayMode = [this](std::uint32_t& height) {
            height = visibleLines;
            return modeReadable;
        };
        c.readScanLine = [this] { return scanLine(); };
        c.readPlayPosition = [this] { return playPosition(); };
        c.sleepMillisecond = [this] { nowNs += 1000000; };
        c.nowMicroseconds = [this] { return nowNs / 1000; };
        c.raisePriority = [this] {
            ++sampleIndex;
            inSample = true;
            if (sampleIndex == wrapSample)
                nowNs += periodNs / 2;
        };
        c.restorePriority = [this] { inSample = false; };
        return c;
    }
    double trueRefreshRate() const { return 256.0 * 1e9 / static_cast<double>(periodNs); }
};

struct CalibrationCase {
    const char* name;
    SimulatedClocks sim;
    std::uint32_t monitorFrequency;
    bool succeeds;
    bool audioClockUsable;
    const char* log; // the whole log, or nullptr when only `estimated` is checked
    bool estimated;  // refreshRate is the measured one, not the driver's
    std::uint32_t totalScanLines;
};

static SimulatedClocks simWith(void (*change)(SimulatedClocks&)) {
    SimulatedClocks sim;
    change(sim);
    return sim;
}

static const CalibrationCase calibrationCases[] = {
    {"4-byte play steps: a minimal audio step of 1, agreement after 3 measures", SimulatedClocks{}, 50, true, true,
     "Minimal audio step = 1\n3 measures\n", true, 625},
    {"60 Hz with 806 lines, estimates within 0.2 %", simWith([](SimulatedClocks& s) {
         s.periodNs = 16666000;
         s.visibleLines = 768;
         s.totalLines = 806;
     }),
     60, true, true, nullptr, true, 806},
    {"1920-byte blocks: the sound clock is too coarse, the driver's rate stays",
     simWith([](SimulatedClocks& s) { s.stepBytes = 1920; }), 50, true, false, "Minimal audio step = 480\n", false,
     625},
    // The discarded sample leaves a two-frame gap between its neighbours in
    // the history; estimates across the gap disagree until it has left all
    // four slots.
    {"a sample that wraps is discarded and never enters the history",
     simWith([](SimulatedClocks& s) { s.wrapSample = 3; }), 50, true, true, "Minimal audio step = 1\n7 measures\n",
     true, 625},
    {"a sound clock that stops gives equal positions: no estimate, no division",
     simWith([](SimulatedClocks& s) { s.soundStopsAtNs = 1000000; }), 50, false, true, "Minimal audio step = 1\n",
     false, 625},
    {"a sound clock that never moves is unusable", simWith([](SimulatedClocks& s) { s.soundStill = true; }), 50, true,
     false, "Minimal audio step = none, the sound clock did not move\n", false, 625},
    {"no scan lines in the blank: the total is the last visible line + 1",
     simWith([](SimulatedClocks& s) { s.blankReadable = false; }), 50, true, true, nullptr, true, 600},
    {"a raster that never moves ends the wait and the calibration",
     simWith([](SimulatedClocks& s) { s.rasterStuck = true; }), 50, false, true, "Minimal audio step = 1\n", false, 0},
};

TEST(Calibration, AgainstSimulatedClocks) {
    for (const CalibrationCase& row : calibrationCases) {
        SimulatedClocks sim = row.sim;
        RefreshCalibration calibration;
        calibration.monitorFrequency = row.monitorFrequency;
        std::string log;
        const bool result = calibrateRefresh(calibration, sim.clocks(), log);
        EXPECT_EQ(result, row.succeeds) << row.name;
        EXPECT_EQ(calibration.audioClockUsable, row.audioClockUsable) << row.name;
        if (row.log) {
            EXPECT_EQ(log, row.log) << row.name;
        }
        EXPECT_EQ(calibration.totalScanLines, row.totalScanLines) << row.name;
        EXPECT_EQ(calibration.visibleScanLines, sim.visibleLines) << row.name;
        if (row.estimated) {
            EXPECT_NEAR(calibration.refreshRate, sim.trueRefreshRate(), sim.trueRefreshRate() * 0.002) << row.name;
            EXPECT_LT(calibration.refreshDeviation, static_cast<std::int32_t>(sim.trueRefreshRate() / 500)) << row.name;
            EXPECT_NE(log.find(" measures\n"), std::string::npos) << row.name;
        } else {
            EXPECT_EQ(calibration.refreshRate, row.monitorFrequency * 256) << row.name;
            EXPECT_EQ(log.find(" measures\n"), std::string::npos) << row.name;
        }
    }
}

TEST(Calibration, AnUnreadableDisplayModeChangesNothing) {
    SimulatedClocks sim;
    sim.modeReadable = false;
    RefreshCalibration calibration;
    calibration.monitorFrequency = 60;
    calibration.refreshRate = 1234;
    calibration.totalScanLines = 77;
    std::string log;
    EXPECT_FALSE(calibrateRefresh(calibration, sim.clocks(), log));
    EXPECT_EQ(calibration.refreshRate, 1234u);
    EXPECT_EQ(calibration.totalScanLines, 77u);
    EXPECT_EQ(log, "");
}

// Without a sound device the shell clears audioClockUsable beforehand: no
// grain is measured and the calibration ends once the total is settled.
TEST(Calibration, WithoutASoundDeviceTheTotalAloneIsMeasured) {
    SimulatedClocks sim;
    sim.soundStill = true;
    RefreshCalibration calibration;
    calibration.monitorFrequency = 0;
    calibration.audioClockUsable = false;
    std::string log;
    EXPECT_TRUE(calibrateRefresh(calibration, sim.clocks(), log));
    EXPECT_EQ(log, "");
    EXPECT_EQ(calibration.totalScanLines, 625u);
    EXPECT_EQ(calibration.refreshRate, 0u);
}

struct ReportCase {
    const char* name;
    bool calibrated;
    RefreshCalibration calibration;
    const char* text;
};

static RefreshCalibration calibrationOf(std::uint32_t visible, std::uint32_t total, std::uint32_t monitor,
                                        std::uint32_t rate, std::int32_t deviation, bool usable) {
    RefreshCalibration c;
    c.visibleScanLines = visible;
    c.totalScanLines = total;
    c.monitorFrequency = monitor;
    c.refreshRate = rate;
    c.refreshDeviation = deviation;
    c.audioClockUsable = usable;
    return c;
}

static const ReportCase reportCases[] = {
    {"a good calibration", true, calibrationOf(768, 806, 60, 15361, 10, true),
     "FPS Deviation - 0.065%\nMonitor frequency - 60Hz (60.004Hz)\nVisible/Total scanlines - 768 / 806\n"},
    {"a coarse sound clock hides the deviation", true, calibrationOf(1080, 1125, 60, 15360, 16777215, false),
     "Monitor frequency - 60Hz (60.000Hz)\nVisible/Total scanlines - 1080 / 1125\n"},
    {"a failure still reports, the total raised to the visible lines", false,
     calibrationOf(600, 0, 0, 0, 16777215, true),
     "Error! Can't correct determine FPS or Overscan!\nFPS Deviation - 0.000%\n"
     "Monitor frequency - 0Hz (0.000Hz)\nVisible/Total scanlines - 600 / 600\n"},
};

TEST(Calibration, StartUpReport) {
    for (const ReportCase& row : reportCases) {
        RefreshCalibration calibration = row.calibration;
        EXPECT_EQ(calibrationReport(row.calibrated, calibration), row.text) << row.name;
        EXPECT_GE(calibration.totalScanLines, calibration.visibleScanLines) << row.name;
    }
}

} // namespace korvalith
