// The emulated clock of --clock: the times it takes, the ones it refuses,
// and the local time of each frame.
#include "host/emulated_clock.h"

#include <gtest/gtest.h>

namespace korvalith {

namespace {

// Frames count from 1970-01-01 00:00:00 at 50 a second, so a start time becomes a frame number and
// later frames are added to it. From 23:59:59, 49 more frames stay within that second and the 50th
// reaches midnight.
TEST(EmulatedClock, FramesGiveTheirLocalTime) {
    struct Row {
        const char* start;
        uint64_t framesLater;
        LocalTime expected; // second, minute, hour, day of week (0 Sunday), day, month, year
    };
    // The rows cross the ends of days, months and years, where a carry can go wrong. 50 * 3600
    // frames are one hour, so 08:30:15 becomes 09:30:15. The last row stays inside the final
    // second of the accepted range.
    const Row rows[] = {
        {"1970-01-01 00:00:00", 0, {0, 0, 0, 4, 1, 1, 1970}},
        {"2024-02-28 23:59:59", 50, {0, 0, 0, 4, 29, 2, 2024}}, // a leap day, a Thursday
        {"2024-02-29 12:00:00", 49, {0, 0, 12, 4, 29, 2, 2024}},
        {"2023-02-28 23:59:59", 50, {0, 0, 0, 3, 1, 3, 2023}},
        {"2000-02-28 23:59:59", 50, {0, 0, 0, 2, 29, 2, 2000}}, // 2000 is a leap year
        {"2100-02-28 23:59:59", 50, {0, 0, 0, 1, 1, 3, 2100}},  // 2100 is not
        {"1999-12-31 23:59:59", 50, {0, 0, 0, 6, 1, 1, 2000}},  // a Saturday
        {"2024-07-14 08:30:15", 50 * 3600, {15, 30, 9, 0, 14, 7, 2024}},
        {"9999-12-31 23:59:59", 49, {59, 59, 23, 5, 31, 12, 9999}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        std::string error;
        const std::optional<uint64_t> frame = parseClockStart(row.start, error);
        // This tests that a frame is present, not that it is nonzero: the first row's start is
        // frame 0. It must stop the test on failure, as the value is dereferenced next.
        ASSERT_TRUE(frame) << error;
        const LocalTime t = emulatedLocalTime(*frame + row.framesLater);
        const LocalTime& e = row.expected;
        EXPECT_EQ(t.second, e.second);
        EXPECT_EQ(t.minute, e.minute);
        EXPECT_EQ(t.hour, e.hour);
        EXPECT_EQ(t.dayOfWeek, e.dayOfWeek);
        EXPECT_EQ(t.day, e.day);
        EXPECT_EQ(t.month, e.month);
        EXPECT_EQ(t.year, e.year);
    }
}

TEST(EmulatedClock, TimesThatAreNoneAreRefused) {
    // Begins with the quote that closes the refused text, so each expected message is prefix, text
    // and this tail.
    const std::string shape = "' (write it 'YYYY-MM-DD HH:MM:SS')";
    const struct {
        const char* text;
        std::string error;
    } rows[] = {
        {"2024-01-01", "bad time for --clock: '2024-01-01" + shape},
        {"2024-01-01T00:00:00", "bad time for --clock: '2024-01-01T00:00:00" + shape},
        {"2024-1-01 00:00:00", "bad time for --clock: '2024-1-01 00:00:00" + shape},
        {"+024-01-01 00:00:00", "bad time for --clock: '+024-01-01 00:00:00" + shape},
        {"2024-01-01 00:00:00 ", "bad time for --clock: '2024-01-01 00:00:00 " + shape},
        {"", "bad time for --clock: '" + shape},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::string error;
        EXPECT_FALSE(parseClockStart(row.text, error));
        EXPECT_EQ(error, row.error);
    }
    // These have the right shape but name no time in range, so they get the other message. Hour 24
    // and second 60 are refused, as is the last second before 1970.
    for (const char* text : {"2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-04-31 00:00:00", "2024-01-01 24:00:00",
                             "2024-01-01 00:60:00", "2024-01-01 00:00:60", "1969-12-31 23:59:59", "2024-00-10 00:00:00",
                             "2024-01-00 00:00:00"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseClockStart(text, error));
        EXPECT_EQ(error, std::string("bad time for --clock: '") + text +
                             "' is no time from 1970-01-01 00:00:00 to 9999-12-31 23:59:59");
    }
}

} // namespace

} // namespace korvalith
