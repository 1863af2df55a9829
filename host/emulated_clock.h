// The emulated clock of reproducible runs (--clock): it starts at a given
// local time and advances with the emulated frames, 50 to the second (one
// frame is 160,000 ticks of the machine's 8 MHz clock), whatever the host's
// clock does. It is a plain count of frames since 1970-01-01 00:00:00 local
// time, with no time zone and no daylight saving: the machine's clock has
// neither.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bus/io_page.h"

namespace korvalith {

// The emulated clock runs at the machine's frame rate: 160,000 ticks of
// its 8 MHz clock are one 50 Hz field.
constexpr uint32_t emulatedFramesPerSecond = 50;

// The largest clock a run may reach: the end of the year 9999.
constexpr uint64_t latestClockFrame = uint64_t(253402300799) * emulatedFramesPerSecond;

// 'YYYY-MM-DD HH:MM:SS', years 1970 to 9999: the frame count of that time,
// or none (with `error` set) when it is not such a time.
std::optional<uint64_t> parseClockStart(const std::string& text, std::string& error);

// The local time of frame `frame`.
LocalTime emulatedLocalTime(uint64_t frame);

// The frame count of a local time (a recording starts its clock at the
// host's time); a time before 1970 is 1970's start.
uint64_t clockFrameOf(const LocalTime& time);

} // namespace korvalith
