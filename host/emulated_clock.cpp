/*
 * Turns local time into a count of emulated frames and back, in integer arithmetic alone. Text is
 * checked for its shape, then for its ranges, and only then converted. Both directions go through
 * a day number counted from 1970-01-01 plus the seconds within that day. The way back drops the
 * part of a second, so the fifty frames of one second give the same time.
 */
#include "host/emulated_clock.h"

namespace korvalith {

namespace {

constexpr int64_t secondsPerDay = 86400;

bool leapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int64_t year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back (the usual era arithmetic: 400 years are 146,097 days).
int64_t daysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March, so the leap day comes last and shifts no month: 1970-01-01
    // becomes day 306 of year 1969, and the result is 0. The division by 400 rounds toward zero,
    // so the year must not be negative here.
    year -= month <= 2;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out the leap days: the last day of an era, 146096, gives (146096 - 100
    // + 4 - 1) / 365 = 399, where a plain division would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February end the March year, so their calendar year is one higher.
    year = int(yearOfEra + era * 400 + (month <= 2));
}

// The digits of text[at, at + count).
int digits(const std::string& text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool clockShaped(const std::string& text) {
    static constexpr char shape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof shape - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<uint64_t> parseClockStart(const std::string& text, std::string& error) {
    if (!clockShaped(text)) {
        error = "bad time for --clock: '" + text + "' (write it 'YYYY-MM-DD HH:MM:SS')";
        return std::nullopt;
    }
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // The month is tested before the day because daysInMonth indexes its table with it. Four
    // digits already keep the year to 9999.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        error = "bad time for --clock: '" + text + "' is no time from 1970-01-01 00:00:00 to 9999-12-31 23:59:59";
        return std::nullopt;
    }
    const int64_t seconds = daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minute * 60 + second;
    return uint64_t(seconds) * emulatedFramesPerSecond;
}

uint64_t clockFrameOf(const LocalTime& t) {
    const int64_t seconds =
        daysFromCivil(t.year, t.month, t.day) * secondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
    // A negative count must not reach the cast, which would turn it into a huge frame number.
    return seconds > 0 ? uint64_t(seconds) * emulatedFramesPerSecond : 0;
}

LocalTime emulatedLocalTime(uint64_t frame) {
    const int64_t seconds = int64_t(frame / emulatedFramesPerSecond);
    const int64_t days = seconds / secondsPerDay;
    const int64_t inDay = seconds % secondsPerDay;
    LocalTime time;
    civilFromDays(days, time.year, time.month, time.day);
    time.hour = int(inDay / 3600);
    time.minute = int(inDay / 60 % 60);
    time.second = int(inDay % 60);
    time.dayOfWeek = int((days + 4) % 7); // 1970-01-01 was a Thursday
    return time;
}

} // namespace korvalith
