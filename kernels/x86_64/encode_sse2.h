#pragma once

#include <cstddef>

// encodeSamples<SampleEncoding::pcm16> (core/sample_codec.h) two values at a time in SSE2, with
// the same clip tests: min(32767, v) and max(-32768, v) keep a NaN (the second operand wins),
// and the truncation gives the integer indefinite value for a NaN, which the signed saturation
// turns into -32768, as encodeSample writes it.
void encodePcm16Sse2(const double* values, std::size_t count, unsigned char* bytes);
