#pragma once

// The 16 and 24-bit PCM conversions of core/sample_codec.h over blocks, eight samples at a
// time in AVX2 lanes, with the bits of the one-sample forms. Need AVX2 (kernels/dispatch.h
// checks).

#include <cstddef>

#include "kernels/kernel_stats.h"

// decodeSample<SampleEncoding::pcm16> over count samples: sign extension and an exact
// conversion.
void decodePcm16Avx2(const unsigned char* bytes, std::size_t count, double* values);

// encodeSamples<SampleEncoding::pcm16>, as encodePcm16Sse2 (kernels/x86_64/encode_sse2.h)
// four values to a register.
void encodePcm16Avx2(const double* values, std::size_t count, unsigned char* bytes);

// decodeSample<SampleEncoding::pcm24> over count samples of 3 bytes each: the three bytes
// moved to the top of a 32-bit lane and shifted back with their sign, then converted (exact).
void decodePcm24Avx2(const unsigned char* bytes, std::size_t count, double* values);

// The same values as floats (every 24-bit value is one exactly).
void decodePcm24FloatsAvx2(const unsigned char* bytes, std::size_t count, float* values);

// encodeSamples<SampleEncoding::pcm24>. A value v at or below zero is written as the
// truncation of double(v + 2^24) formed in the extended type; the lanes form it in double,
// s = v + 2^24 rounded once, which truncates to the same integer unless the sum was inexact
// and s is a whole number or the double just below one (docs/exactness.md, "24-bit
// encoding"): a group of eight with such a lane is encoded by the one-sample form instead.
void encodePcm24Avx2(const double* values, std::size_t count, unsigned char* bytes, CodecStats* stats);
