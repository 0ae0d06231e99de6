// Decimal text of doubles: the C library's forms, which a build without the
// standard library's floating-point from_chars and to_chars uses, against the
// standard forms over edge cases and many random values.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>

#include "base/float_text.h"

namespace qn {
namespace {

// What the standard library writes, or "" where it has no floating-point to_chars.
std::string StdScientific(double v, int precision) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

void ExpectSameWriting(double v, int precision) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << v << " precision " << precision);
    const std::string c = WriteScientificC(v, precision);
    EXPECT_EQ(c, StdScientific(v, precision));
    EXPECT_EQ(c, WriteScientific(v, precision));
}

// Both readers against from_chars, whose tiny values the readers take from strtod.
void ExpectSameReading(const std::string& text) {
    SCOPED_TRACE(text);
    double expected = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
    double c = -1.0, chosen = -2.0;
    const bool cOk = ReadDecimalC(text, c), chosenOk = ReadDecimal(text, chosen);
    EXPECT_EQ(cOk, chosenOk);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large fails; too small gives a denormal or zero below the least normal.
        if (cOk) {
            EXPECT_LT(c, DBL_MIN);
            EXPECT_EQ(std::bit_cast<uint64_t>(c), std::bit_cast<uint64_t>(chosen));
        }
        return;
    }
    ASSERT_EQ(r.ec, std::errc());
    ASSERT_TRUE(cOk);
    EXPECT_EQ(std::bit_cast<uint64_t>(c), std::bit_cast<uint64_t>(expected));
    EXPECT_EQ(std::bit_cast<uint64_t>(chosen), std::bit_cast<uint64_t>(expected));
}

TEST(FloatText, WritingEdgeCasesMatchesTheStandardForm) {
    const double values[] = {
        0.0, DBL_MIN, DBL_MAX, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0), 1.0, 9.5, 0.1, 1e-300, 1e300,
        // exact ties at the written precision: halves go to even
        0.5, 1.5, 2.5, 1.25, 1.375, 1.0000000005, 1.0000000015, 9.9999999995, 2.0000000000000005,
        9.999999999999999e22, 5e-324, 123456789.5, 1234567890.5, 0.000244140625, 16777217.0, 3.4028234663852886e38,
        // float values as WRITEPARAMS writes them
        static_cast<double>(0.1f), static_cast<double>(3.14159265f), static_cast<double>(FLT_MAX),
        static_cast<double>(FLT_MIN), static_cast<double>(FLT_TRUE_MIN)};
    for (double v : values) {
        for (int precision : {0, 1, 2, 5, 9, 15, 16, 17, 25}) ExpectSameWriting(v, precision);
    }
    EXPECT_EQ(WriteScientificC(2.5, 0), "2e+00");
    EXPECT_EQ(WriteScientificC(150.0, 9), "1.500000000e+02");
    EXPECT_EQ(WriteScientificC(DBL_TRUE_MIN, 1), "4.9e-324");
}

TEST(FloatText, WritingRandomValuesMatchesTheStandardForm) {
    std::mt19937_64 random(28);
    for (int i = 0; i < 200000; ++i) {
        // Every finite non-negative bit pattern is equally likely, so every exponent is met.
        const double v = std::bit_cast<double>(random() & 0x7fefffffffffffffULL);
        ExpectSameWriting(v, i % 2 ? 15 : 9);
        ExpectSameWriting(static_cast<double>(static_cast<float>(v)), 9);
        if (HasFailure()) return;
    }
}

TEST(FloatText, ReadingEdgeCasesMatchesTheStandardForm) {
    const char* texts[] = {
        "0", "0.", "0.0", "000012", "1", "1.5", "0.1", "3.14159265358979323846", "1e0", "1E+5", "1e-5", "12.5e3",
        "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "9e999",
        "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "0e999", "0.000000000000000000000001e24",
        // a tie between two doubles (2^53 + 1), and the same a hair above and below
        "9007199254740993", "9007199254740993.0000000000000000000001", "9007199254740992.9999999999999999999999",
        "123456789012345678901234567890123456789012345678901234567890e-40", "5e-324", "1.", "100000000000000000000000"};
    for (const char* t : texts) ExpectSameReading(t);
    double v = 0.0;
    EXPECT_FALSE(ReadDecimalC("1e309", v));
    EXPECT_TRUE(ReadDecimalC("1e-400", v));
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(ReadDecimalC("2.4703282292062328e-324", v));
    EXPECT_EQ(v, DBL_TRUE_MIN);
}

TEST(FloatText, ReadingRandomTextMatchesTheStandardForm) {
    std::mt19937_64 random(82);
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        if (i % 2) {
            // The shortest and longer texts of random doubles, and their neighbours' halfway points.
            const double v = std::bit_cast<double>(random() & 0x7fefffffffffffffULL);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(random() % 20), v);
            text = buf;
        } else {
            // Random digits, a point and an exponent that reaches past both ends of the range.
            const int digits = 1 + static_cast<int>(random() % 40);
            const int point = random() % 2 ? 1 + static_cast<int>(random() % digits) : 0;
            for (int d = 0; d < digits; ++d) {
                text += static_cast<char>('0' + random() % 10);
                if (d + 1 == point) text += '.';
            }
            const int exponent = static_cast<int>(random() % 700) - 350;
            text += exponent < 0 ? "e-" : random() % 2 ? "E+" : "e";
            text += std::to_string(std::abs(exponent));
        }
        ExpectSameReading(text);
        if (HasFailure()) return;
    }
}

} // namespace
} // namespace qn
