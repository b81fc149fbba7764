#include "core/number_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

std::uint32_t bitsOf(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

float fromBits(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// Bit-exact comparison: tells -0 from +0 and one step of the last bit from none.
::testing::AssertionResult sameFloat(const std::string& text, float got, float want)
{
    if (bitsOf(got) == bitsOf(want)) return ::testing::AssertionSuccess();
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "got %a (0x%08x), want %a (0x%08x)", double(got), bitsOf(got),
                  double(want), bitsOf(want));
    return ::testing::AssertionFailure() << "scanNumber(\"" << text << "\"): " << buffer;
}

struct ScanCase
{
    const char* text;
    float want;
};

void checkTable(const ScanCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(sameFloat(cases[i].text, scanNumber(cases[i].text), cases[i].want));
    }
}

TEST(NumberScan, SyntaxAndLongestPrefix)
{
    static const ScanCase cases[] = {
        {"0", 0.0f},
        {"-0", -0.0f},
        {"+0", 0.0f},
        {"-0.000", -0.0f},
        {"-0e99999", -0.0f},
        {"1", 1.0f},
        {"+1", 1.0f},
        {"-1", -1.0f},
        {"200", 200.0f},
        {"8000", 8000.0f},
        {"99.9", 99.9f},
        {"20.5", 20.5f},
        {"-100", -100.0f},
        {"1e3", 1000.0f},
        {"1E3", 1000.0f},
        {"1e+3", 1000.0f},
        {"1e-3", 0.001f},
        {"1.e3", 1000.0f},
        {".5", 0.5f},
        {"-.5", -0.5f},
        {"5.", 5.0f},
        {"0005.2500", 5.25f},
        {"12abc", 12.0f},
        {"1e", 1.0f},
        {"1e+", 1.0f},
        {"1e-", 1.0f},
        {"1E+x", 1.0f},
        {"1e+-3", 1.0f},
        {"1.5.3", 1.5f},
        {"1e3.5", 1000.0f},
        {"1,5", 1.0f},
        {"1 2", 1.0f},
        {"3e2e1", 300.0f},
        // Leading white space is the C locale's set, nothing else.
        {" \t\n\v\f\r12", 12.0f},
        {"   -7.25", -7.25f},
        {"\x1c" "5", 0.0f},
        {"\xa0" "5", 0.0f},
        {"- 5", 0.0f},
        {"5 ", 5.0f},
        // No digit in the mantissa: +0 whatever the sign.
        {"", 0.0f},
        {".", 0.0f},
        {"-", 0.0f},
        {"+", 0.0f},
        {"-.", 0.0f},
        {"-e5", 0.0f},
        {".e1", 0.0f},
        {"e5", 0.0f},
        {"+x", 0.0f},
        {"abc", 0.0f},
        {"+-1", 0.0f},
        {"--1", 0.0f},
        {"   ", 0.0f},
        // No hexadecimal form, no words.
        {"0x10", 0.0f},
        {"0X1p3", 0.0f},
        {"-0x10", -0.0f},
        {"inf", 0.0f},
        {"-inf", 0.0f},
        {"infinity", 0.0f},
        {"nan", 0.0f},
        {"-nan", 0.0f},
        {"NAN(1)", 0.0f},
    };
    checkTable(cases, std::size(cases));
}

TEST(NumberScan, RoundsOnceStraightToFloat)
{
    static const ScanCase cases[] = {
        // 1 + 2^-24 is the exact midpoint of 1 and the next float: ties go to the even 1.
        {"1.000000059604644775390625", 1.0f},
        {"1.0000000596046447753906250000000000000000", 1.0f},
        // Just above the midpoint: up. Through a double first this would round to the
        // double 1 + 2^-24 and from there, as a tie, down to 1.
        {"1.0000000596046447753906250001", fromBits(0x3f800001)},
        {"1.000000059604644775390625000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
         fromBits(0x3f800001)},
        {"1.0000000596046447753906249999", 1.0f},
        // Midpoint of 1 + 2^-23 (odd) and 1 + 2^-22: the tie goes up to the even one.
        {"1.000000178813934326171875", fromBits(0x3f800002)},
        {"0.1", 0.1f},
        {"3.14159265358979323846", 3.14159265f},
        {"16777216", 16777216.0f},
        {"16777217", 16777216.0f},
        {"16777218", 16777218.0f},
        {"16777219", 16777220.0f},
        {"16777217.000000000000000000000000000001", 16777218.0f},
        {"4294967295", 4294967296.0f},
        {"22049", 22049.0f},
    };
    checkTable(cases, std::size(cases));
}

TEST(NumberScan, RangeEnds)
{
    static const ScanCase cases[] = {
        {"1e39", INFINITY},
        {"-1e39", -INFINITY},
        {"1e38", 1e38f},
        {"3.40282346638528859811704183484516925440e+38", FLT_MAX},
        {"-3.40282346638528859811704183484516925440e+38", -FLT_MAX},
        {"3.4028235e38", FLT_MAX},
        // 2^128 - 2^103 is the midpoint between FLT_MAX (odd) and 2^128: it rounds up, out of range.
        {"340282356779733661637539395458142568448", INFINITY},
        {"340282356779733661637539395458142568447.999999999", FLT_MAX},
        // The double nearest to that midpoint prints as 3.4028235677973366e38, but this decimal
        // lies below the midpoint: read straight to float it stays finite, while a detour through
        // double lands on the midpoint and ties up to infinity.
        {"3.4028235677973366e38", FLT_MAX},
        {"3.4028235677973367e38", INFINITY},
        {"3.4028235677973362e38", FLT_MAX},
        {"1e99999999999999999999", INFINITY},
        {"-1e99999999999999999999", -INFINITY},
        {"1e0000000000000000000003", 1000.0f},
        {"0e99999999999999", 0.0f},
        {"0.0e99999999999999999999999999", 0.0f},
        {"1e-99999999999999999999", 0.0f},
        {"-1e-99999999999999999999", -0.0f},
        {"1e-50", 0.0f},
        {"-1e-50", -0.0f},
        {"1.17549435082228750797e-38", FLT_MIN},
        // Midpoint of the largest subnormal (odd) and FLT_MIN: up to FLT_MIN.
        {"1.1754942807573642917278829910357665133228589927589904276829631184250030649651730385585324256680905818939208984375e-38",
         FLT_MIN},
        {"1.1754942807573642917278829910357665133228589927589904276829631184250030649651730385585324256680905818939208984374e-38",
         fromBits(0x007fffff)},
        {"1.4e-45", fromBits(1)},
        {"-1.4e-45", -fromBits(1)},
        {"1.40129846432481707092372958328991613128026194187651577175706828388979108268586060148663818836212158203125e-45",
         fromBits(1)},
        {"2.8e-45", fromBits(2)},
        // 7e-46 lies just below 2^-150, half the smallest subnormal; 7.1e-46 just above it.
        {"7e-46", 0.0f},
        {"7.1e-46", fromBits(1)},
        {"7.0064923216240854e-46", fromBits(1)},
        {"7.0064923216240853e-46", 0.0f},
        // 2^-150 exactly, half the smallest subnormal: the tie goes to the even 0.
        {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
         0.0f},
        {"-7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015625e-46",
         -0.0f},
        {"7.006492321624085354618647916449580656401309709382578858785341419448955413429303007433190941810607910156250001e-46",
         fromBits(1)},
        {"7.00649232162408535461864791644958065640130970938257885878534141944895541342930300743319094181060791015624e-46",
         0.0f},
        // Three halves of the smallest subnormal: a tie between 1 (odd) and 2 steps.
        {"2.101947696487225606385594374934874196920392912814773657635602425834686624028790902"
         "229957282543182373046875e-45",
         fromBits(2)},
    };
    checkTable(cases, std::size(cases));
}

TEST(NumberScan, LongDigitStrings)
{
    // Leading zeros, point positions and exponents offset by far more digits than are kept.
    const std::string zeros(100000, '0');
    struct LongCase
    {
        std::string text;
        float want;
    };
    const LongCase cases[] = {
        {zeros + "1.5", 1.5f},
        {"-" + zeros + "." + zeros + "25", -0.0f},
        {"-" + zeros + "." + zeros + "25e100001", -2.5f},
        {"0." + zeros + "1e100000", 0.1f},
        {"1" + zeros + "e-100000", 1.0f},
        {"1" + zeros + "e-100001", 0.1f},
        {"1" + zeros, INFINITY},
        {"0." + zeros + "1", 0.0f},
        {"-0." + zeros + "1", -0.0f},
        {std::string(100000, '1') + "e-99999", 1.11111111f},
        {"1." + zeros + "1", 1.0f},
        // The tie between 1 and 1 + 2^-23, decided by a nonzero digit 100000 places later.
        {"1.000000059604644775390625" + zeros + "1", fromBits(0x3f800001)},
        {"1.000000059604644775390625" + zeros, 1.0f},
        {"1.000000059604644775390625" + zeros + "e+0", 1.0f},
        // The same tie written as an integer part with a negative exponent.
        {"1000000059604644775390625" + zeros + "1e-100025", fromBits(0x3f800001)},
        {"1000000059604644775390625" + zeros + "0e-100025", 1.0f},
        {"1" + zeros + "e99999999999999999999999999999999999999999", INFINITY},
        {"1e" + zeros + "3", 1000.0f},
        {"1e-" + zeros + "3", 0.001f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameFloat(c.text.substr(0, 60) + "...", scanNumber(c.text.c_str()), c.want));
    }
}

// Decimal digits of x exactly, as "d.ddd...e±xx" with the given number of fraction digits.
// Every midpoint between two floats is a double, and printf prints a double's exact digits.
std::string exactDecimal(double x, int fractionDigits)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*e", fractionDigits, x);
    return buffer;
}

// Subtracts one unit in the last place of the mantissa digits (the value is not zero there).
std::string decrementLastDigit(std::string text)
{
    std::size_t i = text.find('e') - 1;
    while (text[i] == '0' || text[i] == '.') {
        if (text[i] == '0') text[i] = '9';
        --i;
    }
    --text[i];
    return text;
}

std::string insertBeforeExponent(std::string text, const std::string& digits)
{
    text.insert(text.find('e'), digits);
    return text;
}

// Midpoints between adjacent floats of every binade, subnormals and the top included: exactly
// on the midpoint ties go to the even neighbour, one unit in the 116th or 131st digit below
// goes down, and any nonzero digit after the exact digits goes up.
TEST(NumberScan, MidpointsBetweenAdjacentFloats)
{
    std::mt19937_64 random(20240611);
    int checked = 0;
    for (int n = 0; n < 40000; ++n) {
        std::uint32_t lowBits;
        if (n < 256) lowBits = std::uint32_t(n) << 23 | std::uint32_t(random() & 0x7fffff);
        else if (n < 512) lowBits = std::uint32_t(n - 256) << 23 | 0x7fffff;
        else lowBits = std::uint32_t(random() % 0x7f800000u);
        if (lowBits >= 0x7f800000u) lowBits = 0x7f7fffffu;
        float low = fromBits(lowBits);
        float high = fromBits(lowBits + 1);
        double highValue = std::isinf(high) ? std::ldexp(1.0, 128) : double(high);
        double mid = (double(low) + highValue) / 2;
        float even = (lowBits & 1) == 0 ? low : high;
        for (int precision : {115, 130}) {
            for (bool negative : {false, true}) {
                std::string tie = exactDecimal(mid, precision);
                if (negative) tie.insert(0, 1, '-');
                float sign = negative ? -1.0f : 1.0f;
                ASSERT_TRUE(sameFloat(tie, scanNumber(tie.c_str()), sign * even));
                std::string below = decrementLastDigit(tie);
                ASSERT_TRUE(sameFloat(below, scanNumber(below.c_str()), sign * low));
                std::string above = insertBeforeExponent(tie, "00000000000000000000001");
                ASSERT_TRUE(sameFloat(above, scanNumber(above.c_str()), sign * high));
                checked += 3;
            }
        }
    }
    EXPECT_EQ(checked, 40000 * 12);
}

// Every float printed with 9 significant digits reads back as itself.
TEST(NumberScan, NineDigitsRoundTrip)
{
    std::mt19937_64 random(7);
    for (int n = 0; n < 200000; ++n) {
        float f = fromBits(std::uint32_t(random() % 0x7f800000u) | (n % 2 == 0 ? 0 : 0x80000000u));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.9g", double(f));
        ASSERT_TRUE(sameFloat(buffer, scanNumber(buffer), f));
    }
}

// A random decimal of the accepted form, sometimes with blanks in front or text behind.
std::string randomDecimal(std::mt19937_64& random)
{
    auto pick = [&random](int count) { return int(random() % std::uint64_t(count)); };
    std::string text;
    if (pick(8) == 0) text += " \t"[pick(2)];
    int signChoice = pick(3);
    if (signChoice == 1) text += '-';
    if (signChoice == 2) text += '+';
    int length = 1 + pick(40);
    int pointAt = pick(length + 2) - 1;  // -1: no point
    std::string digits;
    for (int i = 0; i < length; ++i) digits += char('0' + pick(10));
    // Some long runs of zeros or nines, where the rounding is hardest.
    if (pick(4) == 0) {
        int from = pick(length);
        char fill = pick(2) == 0 ? '0' : '9';
        for (int i = from; i < length; ++i) digits[std::size_t(i)] = fill;
    }
    if (pointAt < 0) text += digits;
    else text += digits.substr(0, std::size_t(pointAt)) + "." + digits.substr(std::size_t(pointAt));
    if (pick(5) != 0) {
        text += pick(2) == 0 ? 'e' : 'E';
        int exponent = -60 + pick(106);
        if (exponent >= 0 && pick(2) == 0) text += '+';
        text += std::to_string(exponent);
    }
    if (pick(6) == 0) text += "xyz"[pick(3)];
    return text;
}

// glibc's strtof rounds correctly, so it serves as an independent reader to compare with.
TEST(NumberScan, AgreesWithCorrectlyRoundedReference)
{
    std::mt19937_64 random(12345);
    int checked = 0;
    for (int n = 0; n < 1000000; ++n) {
        std::string text = randomDecimal(random);
        float want = std::strtof(text.c_str(), nullptr);
        ASSERT_TRUE(sameFloat(text, scanNumber(text.c_str()), want));
        ++checked;
    }
    EXPECT_EQ(checked, 1000000);
}

}  // namespace
