// The one reading of numbers, as the prompt, the debugger, pdp11asm's
// options and the input scripts all read them: a table of words in each
// of the three bare readings.
#include <gtest/gtest.h>

#include <optional>

#include "base/number_text.h"

namespace korvalith {

namespace {

// Runs words through readNumber and readSignedNumber and compares the value, or the refusal, with
// a table. The reading passed along decides what an unmarked word means, while a mark such as 0x,
// $, 0o or a trailing point overrides it. The message tests then fix the exact wording, since it
// lists the forms that the place accepts.
constexpr BareNumbers hex = BareNumbers::hexadecimal;
constexpr BareNumbers dec = BareNumbers::decimal;
constexpr BareNumbers cOctal = BareNumbers::decimalOrCOctal;

struct Row {
    const char* word;
    BareNumbers bare;
    std::optional<uint64_t> value; // none: refused
};

TEST(NumberText, OneReadingEverywhere) {
    // The same digits show the three readings: 017 is 23 in hexadecimal, 17 in decimal and 15
    // where a leading zero means octal. The upper limit is 64 bits: sixteen F digits pass, and a
    // one followed by sixteen zeros is refused.
    const Row rows[] = {
        // The marks read the same in every place.
        {"0x1F", hex, 0x1F},
        {"0X1f", dec, 0x1F},
        {"$1F", cOctal, 0x1F},
        {"$ffff", hex, 0xFFFF},
        {"0o17", hex, 017},
        {"0O17", dec, 017},
        {"0o1364", cOctal, 01364},
        {"31.", hex, 31},
        {"31.", dec, 31},
        {"31.", cOctal, 31},
        {"0.", hex, 0},
        // Bare numbers keep the reading of their place.
        {"1000", hex, 0x1000},
        {"1000", dec, 1000},
        {"1000", cOctal, 1000},
        {"017", hex, 0x17},
        {"017", dec, 17},
        {"017", cOctal, 017},
        {"0", cOctal, 0},
        {"0d10", hex, 0xD10}, // a hexadecimal number, as it has always been at the prompt
        {"abc", hex, 0xABC},
        {"FFFFFFFFFFFFFFFF", hex, UINT64_MAX},
        {"18446744073709551615", dec, UINT64_MAX},
        // What is not a number in one place or any.
        {"abc", dec, std::nullopt},
        {"08", cOctal, std::nullopt},
        {"0o18", hex, std::nullopt},
        {"1F.", hex, std::nullopt},
        {"0x1F.", hex, std::nullopt},
        {"0x", hex, std::nullopt},
        {"$", hex, std::nullopt},
        {"0o", hex, std::nullopt},
        {".", dec, std::nullopt},
        {"", hex, std::nullopt},
        {"12g", hex, std::nullopt},
        {"1 2", dec, std::nullopt},
        {"-1", dec, std::nullopt},
        {"+1", hex, std::nullopt},
        {"0b101", dec, std::nullopt},
        {"10000000000000000", hex, std::nullopt},
        {"18446744073709551616", dec, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("'") + row.word + "' read as " + numberForms(row.bare));
        const Result<uint64_t> read = readNumber(row.word, row.bare);
        // A mismatch ends the test here, so the value below is not read from a result whose state
        // differs from the table.
        ASSERT_EQ(read.ok(), row.value.has_value()) << read.error();
        if (row.value) {
            EXPECT_EQ(*read, *row.value);
        }
    }
}

TEST(NumberText, RefusalsNameTheWordAndTheForms) {
    // The list of forms starts with the bare reading of the place, so the same kind of mistake
    // gives a different text for each reading.
    EXPECT_EQ(readNumber("12g", hex).error(), "'12g' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; "
                                              "decimal 31.)");
    EXPECT_EQ(readNumber("abc", dec).error(), "'abc' is not a number (decimal 31 or 31.; hexadecimal 0x1F or $1F; "
                                              "octal 0o17)");
    // The form 017 is offered here alone, because the other two readings do not take a leading
    // zero as octal.
    EXPECT_EQ(readNumber("09", cOctal).error(), "'09' is not a number (decimal 31 or 31.; hexadecimal 0x1F or $1F; "
                                                "octal 0o17 or 017)");
    // This word is well formed but equals 2 to the 64th, so it gets a message of its own instead
    // of the list of forms.
    EXPECT_EQ(readNumber("$10000000000000000", hex).error(), "'$10000000000000000' is beyond 64 bits");
}

TEST(NumberText, SignedNumbers) {
    struct SignedRow {
        const char* word;
        BareNumbers bare;
        std::optional<int64_t> value;
    };
    // One sign may stand before a number in any form, with nothing between them. The range is
    // uneven: 9223372036854775808 is refused as a positive number but accepted after a minus,
    // where it is INT64_MIN.
    const SignedRow rows[] = {
        {"12", dec, 12},
        {"-12", dec, -12},
        {"+12", dec, 12},
        {"-0x10", dec, -16},
        {"-0o10", dec, -8},
        {"-10.", hex, -10},
        {"-9223372036854775808", dec, INT64_MIN},
        {"9223372036854775807", dec, INT64_MAX},
        {"9223372036854775808", dec, std::nullopt},
        {"-9223372036854775809", dec, std::nullopt},
        {"-", dec, std::nullopt},
        {"--1", dec, std::nullopt},
        {"+-1", dec, std::nullopt},
        {"- 1", dec, std::nullopt},
    };
    for (const SignedRow& row : rows) {
        SCOPED_TRACE(row.word);
        const Result<int64_t> read = readSignedNumber(row.word, row.bare);
        ASSERT_EQ(read.ok(), row.value.has_value()) << read.error();
        if (row.value) {
            EXPECT_EQ(*read, *row.value);
        }
    }
    // The quoted word keeps its sign, so the user sees what was typed.
    EXPECT_EQ(readSignedNumber("-x", dec).error(),
              "'-x' is not a number (decimal 31 or 31.; hexadecimal 0x1F or $1F; octal 0o17)");
}

} // namespace

} // namespace korvalith
