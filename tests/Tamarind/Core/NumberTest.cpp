/*
 * Pins down how numbers become text and how text becomes numbers again. The formatters fill a
 * caller's buffer or return a string, while the parsers return a value and report how many
 * characters they used. Most parser tests walk a table of rows and preset the count to -1, so a
 * parser that leaves it unwritten fails even where 0 is expected. The last test joins both
 * directions by parsing what the float formatter wrote.
 */
#include "Core/String.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace mirel {
namespace {

// The returned length leaves out the terminating zero, so buffer[n] must be that zero. The string
// is built from the length, not by searching for the end.
std::string FloatText(float value) {
    char buffer[32];
    const int n = tm::FormatFloat(buffer, value);
    EXPECT_EQ(buffer[n], '\0');
    return std::string(buffer, size_t(n));
}

TEST(FormatFloat, Texts) {
    struct Row {
        float value;
        const char* text;
    };
    // Zero keeps its ".0" and loses its sign, while other whole numbers print without a fraction.
    // 1e9 is still written out in full, but 1.5e10 and 1e-5 use an exponent.
    const Row rows[] = {
        {0.0f, "0.0"},     {-0.0f, "0.0"},      {-0.5f, "-0.5"},   {100.0f, "100"},   {2.5f, "2.5"},
        {3.0f, "3"},       {0.1f, "0.1"},       {1.5e10f, "1.5e10"}, {-1.5e10f, "-1.5e10"}, {1e-5f, "1e-5"},
        {1e9f, "1000000000"}, {0.25f, "0.25"},  {12.75f, "12.75"},
    };
    for (const Row& row : rows) EXPECT_EQ(FloatText(row.value), row.text) << row.value;
    EXPECT_EQ(tm::CStringA::FromFloat(2.5f), "2.5");
    // Every text fits the 32-byte buffer, non-finite values included.
    for (float v : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        EXPECT_LT(FloatText(v).size(), 32u);
}

TEST(FormatInteger, RadixSignAndStrings) {
    char buffer[24];
    EXPECT_EQ(tm::FormatInteger(buffer, 10, 1234, false), 4);
    EXPECT_STREQ(buffer, "1234");
    EXPECT_EQ(tm::FormatInteger(buffer, 16, 0xABCDEF, false), 6);
    EXPECT_STREQ(buffer, "abcdef");
    // The value travels as unsigned bits and the last argument says to read them as signed. This
    // text has 20 characters, a sign and 19 digits, so with its zero it takes 21 of the 24 bytes.
    EXPECT_EQ(tm::FormatInteger(buffer, 10, uint64_t(INT64_MIN), true), 20);
    EXPECT_STREQ(buffer, "-9223372036854775808");
    EXPECT_EQ(tm::FormatInteger(buffer, 10, 0, false), 1);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(tm::FormatUInt64(buffer, UINT64_MAX), tm::TDesC8("18446744073709551615"));
    EXPECT_EQ(tm::CStringA::FromInt64(-42), "-42");
    EXPECT_EQ(tm::CStringA::FromUInt64(UINT64_MAX), "18446744073709551615");
    // 4000000000 is above INT32_MAX, so a detour through a signed 32-bit value would print a
    // negative number.
    EXPECT_EQ(tm::CStringA::FromUInt(4000000000u), "4000000000");
    EXPECT_EQ(tm::CStringA::FromHex(0xDEADBEEF), "deadbeef");
    // INT32_MIN has no positive counterpart in 32 bits, so negating it as an int32_t before
    // printing would overflow.
    EXPECT_EQ(tm::IntToStringA(INT32_MIN), "-2147483648");
}

TEST(ParseInt, ValuesAndConsumedCounts) {
    struct Row {
        const char* text;
        int64_t value;
        int32_t consumed;
    };
    // Leading white space and the sign count as consumed once something follows them: " -12x" uses
    // a space, a sign and two digits, so 4. A sign that ends the text gives 0, yet "+x" gives 1.
    // 2147483648 is one above INT32_MAX and wraps to INT32_MIN with all 10 digits consumed.
    const Row rows[] = {
        {" -12x", -12, 4}, {"", 0, 0},       {" \t\n", 0, 0},  {"-", 0, 0},      {" +", 0, 0},
        {"+x", 0, 1},      {"  7", 7, 3},    {"42", 42, 2},    {"2147483648", INT32_MIN, 10},
        {"x1", 0, 0},      {"\r\v\f9 ", 9, 4},
    };
    for (const Row& row : rows) {
        int32_t consumed = -1;
        EXPECT_EQ(tm::ParseInt(row.text, &consumed), row.value) << row.text;
        EXPECT_EQ(consumed, row.consumed) << row.text;
    }
    int32_t consumed = 0;
    EXPECT_EQ(tm::ParseInt64("-9223372036854775808", &consumed), INT64_MIN);
    EXPECT_EQ(consumed, 20);
    EXPECT_EQ(tm::ParseInt(tm::TDesC8("123", 2)), 12);  // views need no terminating zero
}

TEST(ParseUInt, RadixPrefixesAndOverflow) {
    struct Row {
        const char* text;
        int radix;
        uint32_t value;
        int32_t consumed;
    };
    // Radix 0 takes the base from the prefix: "0x1F" is 31, "017" is 1*8+7 = 15 and "17" stays
    // decimal. A bare "0x", a minus sign or radix 1 consumes nothing. In "4294967296" the final 6
    // would overflow, so it is left out of the value, 429496729, but still counted among the 10
    // characters.
    const Row rows[] = {
        {"0x1F", 0, 31, 4},          {"017", 0, 15, 3},    {"17", 0, 17, 2},     {"0", 0, 0, 1},
        {"0x", 0, 0, 0},             {"0XfF", 16, 255, 4}, {"ff", 16, 255, 2},   {"19", 8, 1, 1},
        {"4294967296", 10, 429496729, 10}, {"4294967295", 10, 4294967295u, 10}, {"+12", 10, 12, 3},
        {"-1", 10, 0, 0},            {" z", 36, 35, 2},    {"12", 1, 0, 0},
    };
    for (const Row& row : rows) {
        int32_t consumed = -1;
        EXPECT_EQ(tm::ParseUInt(row.text, row.radix, &consumed), row.value) << row.text;
        EXPECT_EQ(consumed, row.consumed) << row.text;
    }
}

TEST(ParseUInt64, SkipsOverflowingDigits) {
    int32_t consumed = 0;
    EXPECT_EQ(tm::ParseUInt64("18446744073709551615", &consumed), UINT64_MAX);
    // One above the maximum: the last digit no longer fits and is dropped from the value, while
    // the count still covers all 20 characters.
    EXPECT_EQ(tm::ParseUInt64("18446744073709551616", &consumed), 1844674407370955161u);
    EXPECT_EQ(consumed, 20);
    // The preset 7 shows that a failed parse returns 0 and leaves the destination alone. For "
    // 99;" the result 3 covers the space and both digits, and the semicolon stays unread.
    uint64_t destination = 7;
    EXPECT_EQ(tm::TryParseUInt64("abc", destination), 0);
    EXPECT_EQ(destination, 7u);
    EXPECT_EQ(tm::TryParseUInt64(" 99;", destination), 3);
    EXPECT_EQ(destination, 99u);
}

TEST(ParseFloat, ValuesAndConsumedCounts) {
    struct Row {
        const char* text;
        float value;
        int32_t consumed;
    };
    // An "e" without digits is consumed but changes nothing, so "1e" gives 1 and 2. A second point
    // is skipped and the digits after it carry on the fraction, which makes "1.2.3" read as 1.23
    // with 5 consumed.
    const Row rows[] = {
        {"1.5e2", 150.0f, 5}, {" -2.5", -2.5f, 5}, {"1e", 1.0f, 2},    {"1.2.3", 1.23f, 5}, {"abc", 0.0f, 0},
        {"-", 0.0f, 0},       {"   ", 0.0f, 0},    {"25e-1x", 2.5f, 5}, {".5", 0.5f, 2},    {"+3", 3.0f, 2},
        {"1ex", 1.0f, 2},
    };
    for (const Row& row : rows) {
        int32_t consumed = -1;
        EXPECT_FLOAT_EQ(tm::ParseFloat(row.text, &consumed), row.value) << row.text;
        EXPECT_EQ(consumed, row.consumed) << row.text;
    }
    // Huge exponents end early instead of looping a billion times.
    EXPECT_TRUE(std::isinf(tm::ParseFloat("1e999999999")));
    EXPECT_EQ(tm::ParseFloat("1e-999999999"), 0.0f);
    // So do negative ones once the digits alone overflowed: dividing infinity
    // leaves it infinite (a fuzzed XML value spent seconds here).
    const std::string overflowed = std::string(45, '5') + "e-2000000000";
    EXPECT_TRUE(std::isinf(tm::ParseFloat(tm::TDesC8(overflowed.data(), int32_t(overflowed.size())))));
    // A double reaches about 1.8e308, so overflowing it takes far more digits than the 45 that
    // pass a float's limit of about 3.4e38.
    const std::string overflowedDouble = std::string(320, '5') + "e-2000000000";
    EXPECT_TRUE(std::isinf(tm::ParseDouble(tm::TDesC8(overflowedDouble.data(), int32_t(overflowedDouble.size())))));
    EXPECT_DOUBLE_EQ(tm::ParseDouble("1.5e2"), 150.0);
    EXPECT_NEAR(tm::ParseDouble("-0.125"), -0.125, 1e-15);
}

TEST(ParseFloat, ReadsWhatFormatFloatWrites) {
    // The tolerance is a millionth of each value: 1e-11 for 1e-5, but 15000 for 1.5e10. No fixed
    // tolerance would suit both ends.
    for (float v : {0.1f, 2.5f, 1.5e10f, -0.5f, 1e-5f, 123456.0f}) {
        const tm::CStringA text = tm::CStringA::FromFloat(v);
        EXPECT_NEAR(tm::ParseFloat(text), v, std::fabs(v) * 1e-6f) << text.CStr();
    }
}

}  // namespace
}  // namespace mirel
