#pragma once

// One sample at a time between the file's encoding and a double in the encoding's native
// scale (-128..127 for 8-bit PCM up to the 32-bit integer range; float samples unscaled).
// Both directions test the encodings in the same order and act on the first that matches:
// 8, 16, 24 and 32-bit integer PCM, then 32-bit IEEE float. Any other pair moves no bytes.
// Defined inline: they run for every sample of every file. The per-encoding forms below let
// a loop over many samples choose the encoding once instead of at every sample.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/extended.h"
#include "core/sample_stream.h"
#include "core/wave_container.h"

enum class SampleEncoding { none, pcm8, pcm16, pcm24, pcm32, float32 };

inline SampleEncoding sampleEncoding(std::uint16_t bitsPerSample, std::uint16_t formatTag)
{
    if (formatTag == formatPcm && bitsPerSample == 8) return SampleEncoding::pcm8;
    if (formatTag == formatPcm && bitsPerSample == 16) return SampleEncoding::pcm16;
    if (formatTag == formatPcm && bitsPerSample == 24) return SampleEncoding::pcm24;
    if (formatTag == formatPcm && bitsPerSample == 32) return SampleEncoding::pcm32;
    if (formatTag == formatIeeeFloat && bitsPerSample == 32) return SampleEncoding::float32;
    return SampleEncoding::none;
}

constexpr std::size_t sampleBytes(SampleEncoding e)
{
    switch (e) {
    case SampleEncoding::pcm8: return 1;
    case SampleEncoding::pcm16: return 2;
    case SampleEncoding::pcm24: return 3;
    case SampleEncoding::pcm32:
    case SampleEncoding::float32: return 4;
    case SampleEncoding::none: break;
    }
    return 0;
}

// The value of one sample's bytes b (sampleBytes(E) of them, in file order).
template <SampleEncoding E>
inline double decodeSample(const unsigned char* b)
{
    if constexpr (E == SampleEncoding::pcm8) {
        return int(b[0]) - 128;
    } else if constexpr (E == SampleEncoding::pcm16) {
        return std::int16_t(std::uint16_t(b[0] | b[1] << 8));
    } else if constexpr (E == SampleEncoding::pcm24) {
        std::int32_t v = b[2] * 65536 + b[1] * 256 + b[0];
        return v >= 8388608 ? v - 16777216 : v;
    } else if constexpr (E == SampleEncoding::pcm32) {
        std::uint32_t u = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                          std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        return std::int32_t(u);
    } else if constexpr (E == SampleEncoding::float32) {
        float f;
        std::memcpy(&f, b, 4);
        return f;
    } else {
        return 0;
    }
}

// Reads one sample of encoding E: 1 when all its bytes were there, else 0 with value 0 (a
// short read also raises the input's end-of-file indicator).
template <SampleEncoding E>
inline int readSampleAs(double& value, InputStream& in)
{
    constexpr std::size_t n = sampleBytes(E);
    if constexpr (n == 0) {
        value = 0;
        return 0;
    } else {
        unsigned char b[4];
        if (readBytesInline(in, b, n) != n) return value = 0, 0;
        value = decodeSample<E>(b);
        return 1;
    }
}

// Reads one sample. Returns 1 when all its bytes were there, else 0 with value 0 (a short
// read also raises the input's end-of-file indicator).
inline int readSample(double& value, std::uint16_t bitsPerSample, std::uint16_t formatTag,
                      InputStream& in)
{
    switch (sampleEncoding(bitsPerSample, formatTag)) {
    case SampleEncoding::pcm8: return readSampleAs<SampleEncoding::pcm8>(value, in);
    case SampleEncoding::pcm16: return readSampleAs<SampleEncoding::pcm16>(value, in);
    case SampleEncoding::pcm24: return readSampleAs<SampleEncoding::pcm24>(value, in);
    case SampleEncoding::pcm32: return readSampleAs<SampleEncoding::pcm32>(value, in);
    case SampleEncoding::float32: return readSampleAs<SampleEncoding::float32>(value, in);
    case SampleEncoding::none: break;
    }
    value = 0;
    return 0;
}

// Truncation toward zero of a value already inside the int32 range; a NaN, which the clip
// tests let through, gives the integer indefinite value of the x86 conversion.
inline std::int32_t truncateToInt(double value)
{
    if (std::isnan(value)) return INT32_MIN;
    return std::int32_t(value);
}

// Clips and converts one sample into its sampleBytes(E) bytes.
// The offsets of the 8 and 24-bit conversions are added in extended precision and the sum
// is held as a double before truncation: a value just below a whole number may round up
// to it there, and that rounding is part of the result.
template <SampleEncoding E>
inline void encodeSample(double value, unsigned char* b)
{
    if constexpr (E == SampleEncoding::pcm8) {
        if (value >= 127) value = 127;
        else if (value <= -128) value = -128;
        double offset = double((Extended)value + 128);
        b[0] = std::uint8_t(truncateToInt(offset));
    } else if constexpr (E == SampleEncoding::pcm16) {
        if (value >= 32767) value = 32767;
        else if (value <= -32768) value = -32768;
        std::int16_t v = std::isnan(value) ? std::int16_t(-32768) : std::int16_t(value);
        b[0] = std::uint8_t(v);
        b[1] = std::uint8_t(std::uint16_t(v) >> 8);
    } else if constexpr (E == SampleEncoding::pcm24) {
        if (value >= 8388607) value = 8388607;
        else if (value <= -8388608) value = -8388608;
        if (value <= 0) value = double((Extended)value + 16777216);
        std::uint32_t n = std::uint32_t(truncateToInt(value));
        b[0] = std::uint8_t(n);
        b[1] = std::uint8_t(n >> 8);
        b[2] = std::uint8_t(n >> 16);
    } else if constexpr (E == SampleEncoding::pcm32) {
        if (value >= 2147483647) value = 2147483647;
        else if (value <= -2147483648.0) value = -2147483648.0;
        std::uint32_t n = std::uint32_t(truncateToInt(value));
        for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(n >> (8 * i));
    } else if constexpr (E == SampleEncoding::float32) {
        float f = float(value);
        std::memcpy(b, &f, 4);
    }
}

// encodeSample over count values into consecutive bytes.
template <SampleEncoding E>
inline void encodeSamples(const double* values, std::size_t count, unsigned char* bytes)
{
    for (std::size_t i = 0; i < count; ++i) encodeSample<E>(values[i], bytes + sampleBytes(E) * i);
}

// decodeSample over count samples of consecutive bytes.
template <SampleEncoding E>
inline void decodeSamples(const unsigned char* bytes, std::size_t count, double* values)
{
    for (std::size_t i = 0; i < count; ++i) values[i] = decodeSample<E>(bytes + sampleBytes(E) * i);
}

// Block conversions with the bits of the loops above, for the encodings where a platform has
// faster ones (the programs take them from kernels/dispatch.h); a null member means the loop.
struct BlockCodec {
    void (*encodePcm16)(const double* values, std::size_t count, unsigned char* bytes) = nullptr;
    void (*encodePcm24)(const double* values, std::size_t count, unsigned char* bytes) = nullptr;
    void (*decodePcm24)(const unsigned char* bytes, std::size_t count, double* values) = nullptr;
    void (*decodePcm16)(const unsigned char* bytes, std::size_t count, double* values) = nullptr;
};

// Clips, converts and writes one sample of encoding E. Returns 1 when its bytes were
// written, else 0.
template <SampleEncoding E>
inline int writeSampleAs(double value, OutputStream& out)
{
    constexpr std::size_t n = sampleBytes(E);
    if constexpr (n == 0) {
        return 0;
    } else {
        unsigned char b[4];
        encodeSample<E>(value, b);
        return writeBytesInline(out, b, n) == n ? 1 : 0;
    }
}

// Clips, converts and writes one sample. Returns 1 when its bytes were written, else 0.
inline int writeSample(double value, std::uint16_t bitsPerSample, std::uint16_t formatTag,
                       OutputStream& out)
{
    switch (sampleEncoding(bitsPerSample, formatTag)) {
    case SampleEncoding::pcm8: return writeSampleAs<SampleEncoding::pcm8>(value, out);
    case SampleEncoding::pcm16: return writeSampleAs<SampleEncoding::pcm16>(value, out);
    case SampleEncoding::pcm24: return writeSampleAs<SampleEncoding::pcm24>(value, out);
    case SampleEncoding::pcm32: return writeSampleAs<SampleEncoding::pcm32>(value, out);
    case SampleEncoding::float32: return writeSampleAs<SampleEncoding::float32>(value, out);
    case SampleEncoding::none: break;
    }
    return 0;
}
