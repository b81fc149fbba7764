#include "core/number_scan.h"

#include <cmath>
#include <cstdint>

namespace {

// Significant digits kept exactly. Every float and every midpoint between two adjacent
// floats has at most 113 significant decimal digits, so the first 120 digits plus one
// sticky digit (standing for any nonzero digits cut off) decide the rounding exactly as
// the full text would.
constexpr int kKeptDigits = 120;

// Exponent digits beyond this magnitude cannot change the result (the digit count of any
// real argument is far smaller), so the exponent saturates here instead of overflowing.
constexpr std::int64_t kExponentCap = 100000000000000000;  // 1e17

// Unsigned integer of fixed width, least significant limb first. 768 bits hold the largest
// operand of the conversion with room to spare: 10^167 shifted left by 24 (under 580 bits)
// for the tiniest values, 121 digits shifted left by 149 (under 560 bits) for the longest.
constexpr int kLimbs = 24;

struct BigUnsigned
{
    std::uint32_t limb[kLimbs];
};

void setSmall(BigUnsigned& a, std::uint32_t value)
{
    for (auto& l : a.limb) l = 0;
    a.limb[0] = value;
}

// a = a * factor + addend
void multiplyAdd(BigUnsigned& a, std::uint32_t factor, std::uint32_t addend)
{
    std::uint64_t carry = addend;
    for (auto& l : a.limb) {
        std::uint64_t product = std::uint64_t(l) * factor + carry;
        l = std::uint32_t(product);
        carry = product >> 32;
    }
}

void multiplyByPowerOfTen(BigUnsigned& a, int power)
{
    for (; power >= 9; power -= 9) multiplyAdd(a, 1000000000u, 0);
    for (; power > 0; --power) multiplyAdd(a, 10u, 0);
}

void shiftLeft(BigUnsigned& a, int bits)
{
    int limbShift = bits / 32;
    int bitShift = bits % 32;
    for (int i = kLimbs - 1; i >= 0; --i) {
        std::uint32_t high = i - limbShift >= 0 ? a.limb[i - limbShift] : 0;
        std::uint32_t low = i - limbShift - 1 >= 0 ? a.limb[i - limbShift - 1] : 0;
        a.limb[i] = bitShift == 0 ? high : (high << bitShift) | (low >> (32 - bitShift));
    }
}

int bitLength(const BigUnsigned& a)
{
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (a.limb[i] == 0) continue;
        int bits = 32;
        while ((a.limb[i] >> (bits - 1)) == 0) --bits;
        return i * 32 + bits;
    }
    return 0;
}

int compare(const BigUnsigned& a, const BigUnsigned& b)
{
    for (int i = kLimbs - 1; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
}

// a = a - b, with a >= b
void subtract(BigUnsigned& a, const BigUnsigned& b)
{
    std::uint32_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
        std::uint64_t take = std::uint64_t(b.limb[i]) + borrow;
        borrow = a.limb[i] < take ? 1 : 0;
        a.limb[i] = std::uint32_t(std::uint64_t(a.limb[i]) + (std::uint64_t(borrow) << 32) - take);
    }
}

// The C locale's white-space set, fixed so that no locale can change what an argument means.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// value = digits * 10^exponent10, digits holding digitCount significant decimal digits
// (first one nonzero). Rounds once to the nearest float, ties to even; subnormals included.
float roundToFloat(const BigUnsigned& digits, int digitCount, std::int64_t exponent10)
{
    // digits >= 10^(digitCount - 1): from 1e39 upwards every value is beyond the largest
    // float's rounding limit (about 3.4028236e38).
    if (digitCount + exponent10 >= 40) return INFINITY;
    // value < 10^(digitCount + exponent10) <= 1e-46, below half the smallest subnormal.
    if (digitCount + exponent10 <= -46) return 0.0f;
    int e10 = int(exponent10);

    // value = num / den exactly.
    BigUnsigned num = digits;
    BigUnsigned den;
    setSmall(den, 1);
    if (e10 >= 0) multiplyByPowerOfTen(num, e10);
    else multiplyByPowerOfTen(den, -e10);

    // num / den lies in [2^(bn-bd-1), 2^(bn-bd+1)), so scaling by 2^k with this k puts it in
    // [2^23, 2^25); one halving below brings it to 24 significant bits. The smallest normal
    // float is 2^23 * 2^-149, so k never goes past 149: below that the quotient is the
    // subnormal's count of 2^-149 steps.
    int k = 24 - (bitLength(num) - bitLength(den));
    if (k > 149) k = 149;
    if (k >= 0) shiftLeft(num, k);
    else shiftLeft(den, -k);
    BigUnsigned top = den;
    shiftLeft(top, 24);
    if (compare(num, top) >= 0) {
        shiftLeft(den, 1);
        --k;
    }

    // q = floor(num / den) < 2^24, by binary long division; num keeps the remainder.
    std::uint32_t q = 0;
    for (int bit = 23; bit >= 0; --bit) {
        BigUnsigned part = den;
        shiftLeft(part, bit);
        if (compare(num, part) >= 0) {
            subtract(num, part);
            q |= std::uint32_t(1) << bit;
        }
    }

    shiftLeft(num, 1);
    int half = compare(num, den);
    if (half > 0 || (half == 0 && (q & 1) != 0)) ++q;
    if (q == (std::uint32_t(1) << 24)) {
        q >>= 1;
        --k;
    }
    // q * 2^-k has the float exponent 23 - k.
    if (23 - k > 127) return INFINITY;
    // q has at most 24 bits and q * 2^-k is a float, so both steps are exact.
    return std::ldexp(float(q), -k);
}

}  // namespace

float scanNumber(const char* text)
{
    if (text == nullptr) return 0.0f;
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }

    BigUnsigned digits;
    setSmall(digits, 0);
    int digitCount = 0;
    bool sticky = false;
    bool sawDigit = false;
    // Power of ten of the last kept digit: digits dropped before the point raise it, kept
    // digits and leading zeros after the point lower it. Bounded by the text's length.
    std::int64_t exponent10 = 0;

    for (; isDigit(*p); ++p) {
        sawDigit = true;
        int d = *p - '0';
        if (digitCount == 0 && d == 0) continue;
        if (digitCount < kKeptDigits) {
            multiplyAdd(digits, 10, std::uint32_t(d));
            ++digitCount;
        } else {
            if (d != 0) sticky = true;
            ++exponent10;
        }
    }
    if (*p == '.') {
        const char* afterPoint = p + 1;
        if (sawDigit || isDigit(*afterPoint)) {
            p = afterPoint;
            for (; isDigit(*p); ++p) {
                sawDigit = true;
                int d = *p - '0';
                if (digitCount == 0 && d == 0) {
                    --exponent10;
                    continue;
                }
                if (digitCount < kKeptDigits) {
                    multiplyAdd(digits, 10, std::uint32_t(d));
                    ++digitCount;
                    --exponent10;
                } else if (d != 0) {
                    sticky = true;
                }
            }
        }
    }
    // No digit in the mantissa: no number at all, whatever sign was written.
    if (!sawDigit) return 0.0f;

    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponentNegative = false;
        if (*q == '+' || *q == '-') {
            exponentNegative = *q == '-';
            ++q;
        }
        // Without a digit the exponent is not part of the number ("1e" is 1).
        if (isDigit(*q)) {
            std::int64_t value = 0;
            for (; isDigit(*q); ++q) {
                if (value < kExponentCap) value = value * 10 + (*q - '0');
            }
            exponent10 += exponentNegative ? -value : value;
        }
    }

    float magnitude = 0.0f;
    if (digitCount > 0) {
        if (sticky) {
            // One more nonzero digit past the kept ones: the value is known to lie strictly
            // between the truncated digits and their next step, which is all the rounding needs.
            multiplyAdd(digits, 10, 1);
            ++digitCount;
            --exponent10;
        }
        magnitude = roundToFloat(digits, digitCount, exponent10);
    }
    return negative ? -magnitude : magnitude;
}
