#pragma once

// The one door to the fast paths. Each kernel has a plain form that defines its results (in
// spectral/, classic/ and core/) and, on x86-64, vector and x87 forms that give the same bits
// faster (kernels/x86_64/). The engines call the kernels here; this file alone decides which
// form runs, from the processor and from the build's ZOLT_PLAIN_PATHS.

#include <cstddef>
#include <cstdint>

#include "kernels/classic_block.h"
#include "kernels/emit_run.h"
#include "kernels/kernel_stats.h"

// plain everywhere; sse2, avx2 (with FMA) and avx512 (AVX-512 F, DQ and VL besides AVX2 and
// FMA) only on x86-64, the last two after a check of the processor. Only the transform has an
// AVX-512 form; every other kernel runs its AVX2 form on avx512.
enum class KernelPath { plain, sse2, avx2, avx512 };

// Whether this build and this processor (and its operating system) can run the path.
bool kernelPathAvailable(KernelPath path);

// What the programs run: the fastest exact path the processor has; plain in a build that
// defines ZOLT_PLAIN_PATHS and on every platform without the x86-64 kernels.
KernelPath fastestKernelPath();

// The transform of spectral/fft.h. Sizes below 16 points always take the plain form; a path
// that is not available runs the plain form. stats, when given, is added to.
void fftInPlaceWith(KernelPath path, float* buffer, int n, int sign, FftStats* stats = nullptr);
// Two transforms of the same size and direction, first and second distinct buffers: the same
// bits as fftInPlaceWith on each, the twiddle recurrences run once for both.
void fftPairInPlaceWith(KernelPath path, float* first, float* second, int n, int sign,
                        FftStats* stats = nullptr);
inline void fftInPlace(float* buffer, int n, int sign) { fftInPlaceWith(fastestKernelPath(), buffer, n, sign); }
inline void fftPairInPlace(float* first, float* second, int n, int sign)
{
    fftPairInPlaceWith(fastestKernelPath(), first, second, n, sign);
}

// The common part and residuals of spectral/common_estimator.h by the given path (which must
// be available); stats, when not null, is added to.
void separateCommonWith(KernelPath path, float* a, float* b, float* common, int n, EstimatorStats* stats);
inline void separateCommon(float* a, float* b, float* common, int n)
{
    separateCommonWith(fastestKernelPath(), a, b, common, n, nullptr);
}

// The same common spectrum, bit for bit, and nothing else of value: the contents left in a and
// b are unspecified. For callers that never read the residuals; the vector paths settle most
// bins by error bounds instead of an exact replay of the long double arithmetic.
void separateCommonOnlyWith(KernelPath path, float* a, float* b, float* common, int n, CommonScreenStats* stats);
inline void separateCommonOnly(float* a, float* b, float* common, int n)
{
    separateCommonOnlyWith(fastestKernelPath(), a, b, common, n, nullptr);
}

// The classic block of kernels/classic_block.h by the given path: frames (left, right) in,
// output frames (outL, outR) out; the histories move on. stats, when not null, is added to.
void classicFrames(KernelPath path, const ClassicLanes& lanes, ClassicHistory& history, const double* input,
                   double* output, std::size_t frames, ClassicStats* stats);
// The two stages on their own, for the tests: the four sections only (bands holds lowL, lowR,
// highL, highR per frame), and the middle bands and outputs from given bands.
void classicSections(KernelPath path, const ClassicLanes& lanes, ClassicHistory& history, const double* input,
                     double* bands, std::size_t frames);
void classicRemix(KernelPath path, const ClassicLanes& lanes, const double* input, const double* bands,
                  double* middle, double* output, std::size_t frames, ClassicStats* stats);

// The spectral engine's emit arithmetic over a run of positions (kernels/emit_run.h), on a
// path other than plain, for sections of the designs' form (setSectionPair true). The plain
// form is the engine's own frame loop, which its callers run instead: on plain (and wherever
// the x86-64 kernels are not built) this does nothing.
void emitRunWith(KernelPath path, const EmitRun& run, std::size_t count);

// The clip count of kernels/clip_count.h, and the mask engine's rounding with it, by the given
// path (a path that is not available runs the plain form) and by the fastest.
std::uint64_t countBeyondWith(KernelPath path, const double* v, std::size_t n, double bottom, double top);
std::uint64_t roundCountBeyondWith(KernelPath path, const double* v, double* rounded, std::size_t n, double bottom,
                                   double top);
inline std::uint64_t countBeyond(const double* v, std::size_t n, double bottom, double top)
{
    return countBeyondWith(fastestKernelPath(), v, n, bottom, top);
}
inline std::uint64_t roundCountBeyond(const double* v, double* rounded, std::size_t n, double bottom, double top)
{
    return roundCountBeyondWith(fastestKernelPath(), v, rounded, n, bottom, top);
}

// encodeSamples<SampleEncoding::pcm16> of core/sample_codec.h and the 16-bit decodeSample over
// blocks, by the given path (the decoder's vector form needs avx2), and by the fastest: the
// programs' 16-bit conversions.
void encodePcm16With(KernelPath path, const double* values, std::size_t count, unsigned char* bytes);
void decodePcm16With(KernelPath path, const unsigned char* bytes, std::size_t count, double* values);
inline void encodePcm16(const double* values, std::size_t count, unsigned char* bytes)
{
    encodePcm16With(fastestKernelPath(), values, count, bytes);
}
inline void decodePcm16(const unsigned char* bytes, std::size_t count, double* values)
{
    decodePcm16With(fastestKernelPath(), bytes, count, values);
}

// encodeSamples<SampleEncoding::pcm24> and the 24-bit decodeSample over blocks, by the given
// path (the vector forms need avx2; sse2 takes the plain loops), and by the fastest. stats,
// when not null, is added to.
void encodePcm24With(KernelPath path, const double* values, std::size_t count, unsigned char* bytes,
                     CodecStats* stats = nullptr);
void decodePcm24With(KernelPath path, const unsigned char* bytes, std::size_t count, double* values);
inline void encodePcm24(const double* values, std::size_t count, unsigned char* bytes)
{
    encodePcm24With(fastestKernelPath(), values, count, bytes);
}
inline void decodePcm24(const unsigned char* bytes, std::size_t count, double* values)
{
    decodePcm24With(fastestKernelPath(), bytes, count, values);
}
// The 24-bit decodeSample as floats (exact), for an engine that takes floats.
void decodePcm24FloatsWith(KernelPath path, const unsigned char* bytes, std::size_t count, float* values);
inline void decodePcm24Floats(const unsigned char* bytes, std::size_t count, float* values)
{
    decodePcm24FloatsWith(fastestKernelPath(), bytes, count, values);
}
