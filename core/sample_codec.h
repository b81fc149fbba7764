#pragma once

// One sample at a time between the file's encoding and a double in the encoding's native
// scale (-128..127 for 8-bit PCM up to the 32-bit integer range; float samples unscaled).
// Both directions test the encodings in the same order and act on the first that matches:
// 8, 16, 24 and 32-bit integer PCM, then 32-bit IEEE float. Any other pair moves no bytes.
// Defined inline: they run for every sample of every file.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/sample_stream.h"
#include "core/wave_container.h"

// Reads one sample. Returns 1 when all its bytes were there, else 0 with value 0 (a short
// read also raises the input's end-of-file indicator).
inline int readSample(double& value, std::uint16_t bitsPerSample, std::uint16_t formatTag,
                      InputStream& in)
{
    unsigned char b[4];
    if (formatTag == formatPcm && bitsPerSample == 8) {
        if (readBytesInline(in, b, 1) != 1) return value = 0, 0;
        value = int(b[0]) - 128;
    } else if (formatTag == formatPcm && bitsPerSample == 16) {
        if (readBytesInline(in, b, 2) != 2) return value = 0, 0;
        value = std::int16_t(std::uint16_t(b[0] | b[1] << 8));
    } else if (formatTag == formatPcm && bitsPerSample == 24) {
        if (readBytesInline(in, b, 3) != 3) return value = 0, 0;
        std::int32_t v = b[2] * 65536 + b[1] * 256 + b[0];
        value = v >= 8388608 ? v - 16777216 : v;
    } else if (formatTag == formatPcm && bitsPerSample == 32) {
        if (readBytesInline(in, b, 4) != 4) return value = 0, 0;
        std::uint32_t u = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                          std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        value = std::int32_t(u);
    } else if (formatTag == formatIeeeFloat && bitsPerSample == 32) {
        if (readBytesInline(in, b, 4) != 4) return value = 0, 0;
        float f;
        std::memcpy(&f, b, 4);
        value = f;
    } else {
        value = 0;
        return 0;
    }
    return 1;
}

// Truncation toward zero of a value already inside the int32 range; a NaN, which the clip
// tests let through, gives the integer indefinite value of the x86 conversion.
inline std::int32_t truncateToInt(double value)
{
    if (std::isnan(value)) return INT32_MIN;
    return std::int32_t(value);
}

// Clips, converts and writes one sample. Returns 1 when its bytes were written, else 0.
// The offsets of the 8 and 24-bit conversions are added in extended precision and the sum
// is held as a double before truncation: a value just below a whole number may round up
// to it there, and that rounding is part of the result.
inline int writeSample(double value, std::uint16_t bitsPerSample, std::uint16_t formatTag,
                       OutputStream& out)
{
    unsigned char b[4];
    std::size_t count;
    if (formatTag == formatPcm && bitsPerSample == 8) {
        if (value >= 127) value = 127;
        else if (value <= -128) value = -128;
        double offset = double((long double)value + 128);
        b[0] = std::uint8_t(truncateToInt(offset));
        count = 1;
    } else if (formatTag == formatPcm && bitsPerSample == 16) {
        if (value >= 32767) value = 32767;
        else if (value <= -32768) value = -32768;
        std::int16_t v = std::isnan(value) ? std::int16_t(-32768) : std::int16_t(value);
        b[0] = std::uint8_t(v);
        b[1] = std::uint8_t(std::uint16_t(v) >> 8);
        count = 2;
    } else if (formatTag == formatPcm && bitsPerSample == 24) {
        if (value >= 8388607) value = 8388607;
        else if (value <= -8388608) value = -8388608;
        if (value <= 0) value = double((long double)value + 16777216);
        std::uint32_t n = std::uint32_t(truncateToInt(value));
        b[0] = std::uint8_t(n);
        b[1] = std::uint8_t(n >> 8);
        b[2] = std::uint8_t(n >> 16);
        count = 3;
    } else if (formatTag == formatPcm && bitsPerSample == 32) {
        if (value >= 2147483647) value = 2147483647;
        else if (value <= -2147483648.0) value = -2147483648.0;
        std::uint32_t n = std::uint32_t(truncateToInt(value));
        for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(n >> (8 * i));
        count = 4;
    } else if (formatTag == formatIeeeFloat && bitsPerSample == 32) {
        float f = float(value);
        std::memcpy(b, &f, 4);
        count = 4;
    } else {
        return 0;
    }
    return writeBytesInline(out, b, count) == count ? 1 : 0;
}
