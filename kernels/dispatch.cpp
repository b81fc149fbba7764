/*
 * Routes each kernel call to one of its forms by the requested path, falling through to the plain
 * form when no vector or x87 form is taken. The transforms, clip counts and sample conversions
 * check the processor on each call, so an unavailable path still gives a result. The estimator and
 * classic block calls trust the path they get, so their callers must first ask kernelPathAvailable
 * or use fastestKernelPath. Without the x86-64 kernels the vector cases are compiled out and the
 * plain forms remain, except that emitRunWith then does nothing.
 */
#include "kernels/dispatch.h"

#include "core/sample_codec.h"
#include "kernels/clip_count.h"
#include "spectral/common_estimator.h"
#include "spectral/fft.h"

#ifdef ZOLT_X86_64_KERNELS
#include "kernels/x86_64/classic_paths.h"
#include "kernels/x86_64/clip_count_paths.h"
#include "kernels/x86_64/codec_avx2.h"
#include "kernels/x86_64/emit_x87.h"
#include "kernels/x86_64/encode_sse2.h"
#include "kernels/x86_64/estimator_paths.h"
#include "kernels/x86_64/fft_shared.h"
#endif

bool kernelPathAvailable(KernelPath path)
{
    switch (path) {
    case KernelPath::plain: return true;
#ifdef ZOLT_X86_64_KERNELS
    case KernelPath::sse2: return true;  // part of x86-64
    // Also false when the operating system does not save the AVX registers.
    case KernelPath::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    // Availability of avx2 is part of the test because several kernels answer an avx512 request
    // with their AVX2 form.
    case KernelPath::avx512:
        return kernelPathAvailable(KernelPath::avx2) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    case KernelPath::sse2:
    case KernelPath::avx2:
    case KernelPath::avx512: return false;
#endif
    }
    // Reached only by a value outside the four enumerators.
    return false;
}

KernelPath fastestKernelPath()
{
#ifdef ZOLT_PLAIN_PATHS
    return KernelPath::plain;
#else
    // Tried from the widest down, once: the static is initialised on the first call, safely across
    // threads, and later calls only read it. With the x86-64 kernels built, the choice stops at
    // sse2 at the latest.
    static const KernelPath fastest = kernelPathAvailable(KernelPath::avx512) ? KernelPath::avx512
                                      : kernelPathAvailable(KernelPath::avx2) ? KernelPath::avx2
                                      : kernelPathAvailable(KernelPath::sse2) ? KernelPath::sse2
                                                                              : KernelPath::plain;
    return fastest;
#endif
}

namespace {

// One buffer when second is null. The plain form runs the buffers one after the other.
void transformWith(KernelPath path, float* first, float* second, int n, int sign, [[maybe_unused]] FftStats* stats)
{
    // The vector paths start with a 4 x 4 block bit reversal, which needs n >= 16.
    if (n < 16 || !kernelPathAvailable(path)) path = KernelPath::plain;
#ifdef ZOLT_X86_64_KERNELS
    // A buffer of +0 (digital silence) is its own transform.
    if (path != KernelPath::plain) {
        // The second buffer is tested first so that a silent one is dropped and the first runs
        // alone.
        if (second && fftpaths::allPositiveZeros(second, n)) {
            second = nullptr;
            if (stats) ++stats->zeroBuffers;
        }
        // With the first silent, a remaining second takes its place and runs as a single
        // transform. If both are silent, the count has gone up by 2 and there is nothing left to
        // run.
        if (fftpaths::allPositiveZeros(first, n)) {
            if (stats) ++stats->zeroBuffers;
            if (!second) return;
            first = second;
            second = nullptr;
        }
    }
#endif
    switch (path) {
    case KernelPath::plain: break;
#ifdef ZOLT_X86_64_KERNELS
    case KernelPath::sse2: return fftpaths::fftInPlaceSse2(first, second, n, sign, stats);
    case KernelPath::avx2: return fftpaths::fftInPlaceAvx2(first, second, n, sign, stats);
    case KernelPath::avx512: return fftpaths::fftInPlaceAvx512(first, second, n, sign, stats);
#else
    // Without the kernels the path was already set to plain above; this label just covers the
    // other enumerators.
    default: break;
#endif
    }
    fftInPlacePlain(first, n, sign);
    if (second) fftInPlacePlain(second, n, sign);
}

// Whether the path runs the AVX2 form of a kernel that has no AVX-512 form of its own.
[[maybe_unused]] bool hasAvx2(KernelPath path)
{
    // An available avx512 implies avx2, so both may run AVX2 code. For sse2 and plain this is
    // false whatever the processor.
    return (path == KernelPath::avx2 || path == KernelPath::avx512) && kernelPathAvailable(path);
}

}  // namespace

void fftInPlaceWith(KernelPath path, float* buffer, int n, int sign, [[maybe_unused]] FftStats* stats)
{
    // The null second buffer selects the single transform.
    transformWith(path, buffer, nullptr, n, sign, stats);
}

void fftPairInPlaceWith(KernelPath path, float* first, float* second, int n, int sign, [[maybe_unused]] FftStats* stats)
{
    transformWith(path, first, second, n, sign, stats);
}

// The path is not checked here: avx2 on a processor without it would run instructions it does not
// have.
void separateCommonWith(KernelPath path, float* a, float* b, float* common, int n, EstimatorStats* stats)
{
    switch (path) {
    case KernelPath::plain: break;
#ifdef ZOLT_X86_64_KERNELS
    case KernelPath::sse2: return separateCommonSse2(a, b, common, n, stats);
    case KernelPath::avx2:
    case KernelPath::avx512: return separateCommonAvx2(a, b, common, n, stats);
#else
    default: break;
#endif
    }
    separateCommonPlain(a, b, common, n);
    // The plain form counts nothing itself, so its n - 1 bins are added here: 7 for n = 8. The
    // test on n keeps an n of 0 from adding -1.
    if (stats && n > 1) stats->plainBins += n - 1;
}

// Unlike separateCommonWith, this has an AVX-512 form of its own. The path must be available here
// too.
void separateCommonOnlyWith(KernelPath path, float* a, float* b, float* common, int n, CommonScreenStats* stats)
{
    switch (path) {
    case KernelPath::plain: break;
#ifdef ZOLT_X86_64_KERNELS
    case KernelPath::sse2: return separateCommonOnlySse2(a, b, common, n, stats);
    case KernelPath::avx2: return separateCommonOnlyAvx2(a, b, common, n, stats);
    case KernelPath::avx512: return separateCommonOnlyAvx512(a, b, common, n, stats);
#else
    default: break;
#endif
    }
    // The plain route is the full estimator, the same call separateCommonWith makes, so there is
    // no screening and its bins all count as exact.
    separateCommonPlain(a, b, common, n);
    if (stats && n > 1) stats->exactBins += n - 1;
}

// The path must be available. The plain form takes no stats, so on that route the counters stay as
// they were.
void classicFrames(KernelPath path, const ClassicLanes& lanes, ClassicHistory& history, const double* input,
                   double* output, std::size_t frames, [[maybe_unused]] ClassicStats* stats)
{
    switch (path) {
    case KernelPath::plain: break;
#ifdef ZOLT_X86_64_KERNELS
    case KernelPath::sse2: return classicFramesSse2(lanes, history, input, output, frames, stats);
    case KernelPath::avx2:
    case KernelPath::avx512: return classicFramesAvx2(lanes, history, input, output, frames, stats);
#else
    default: break;
#endif
    }
    classicFramesPlain(lanes, history, input, output, frames);
}

void classicSections(KernelPath path, const ClassicLanes& lanes, ClassicHistory& history, const double* input,
                     double* bands, std::size_t frames)
{
#ifdef ZOLT_X86_64_KERNELS
    // One x87 form serves sse2, avx2 and avx512 alike, since x87 needs no processor check on
    // x86-64.
    if (path != KernelPath::plain) return classicSectionsX87(lanes, history, input, bands, frames);
#else
    (void)path;
#endif
    classicSectionsPlain(lanes, history, input, bands, frames);
}

// No history is passed: what carries over between frames belongs to the sections, so bands must be
// filled before this call, as classicSections does.
void classicRemix(KernelPath path, const ClassicLanes& lanes, const double* input, const double* bands,
                  double* middle, double* output, std::size_t frames, [[maybe_unused]] ClassicStats* stats)
{
    switch (path) {
    case KernelPath::plain: break;
#ifdef ZOLT_X86_64_KERNELS
    case KernelPath::sse2: return classicRemixSse2(lanes, input, bands, middle, output, frames, stats);
    case KernelPath::avx2:
    case KernelPath::avx512: return classicRemixAvx2(lanes, input, bands, middle, output, frames, stats);
#else
    default: break;
#endif
    }
    classicRemixPlain(lanes, input, bands, middle, output, frames);
}

void emitRunWith(KernelPath path, const EmitRun& run, std::size_t count)
{
#ifdef ZOLT_X86_64_KERNELS
    // Nothing is returned to say whether the run was done, so a caller has to test for plain
    // itself and use its own loop there.
    if (path != KernelPath::plain) emitRunX87(run, count);
#else
    (void)path;
    (void)run;
    (void)count;
#endif
}

std::uint64_t countBeyondWith(KernelPath path, const double* v, std::size_t n, double bottom, double top)
{
#ifdef ZOLT_X86_64_KERNELS
    // The order of these two tests matters. An avx2 or avx512 request that the processor cannot
    // run fails the first and is taken by the SSE2 form in the second, not by the plain one.
    if (hasAvx2(path)) return countBeyondAvx2(v, n, bottom, top);
    if (path != KernelPath::plain) return countBeyondSse2(v, n, bottom, top);
#else
    (void)path;
#endif
    return countBeyondPlain(v, n, bottom, top);
}

std::uint64_t roundCountBeyondWith(KernelPath path, const double* v, double* rounded, std::size_t n, double bottom,
                                   double top)
{
#ifdef ZOLT_X86_64_KERNELS
    // Same fall from AVX2 to SSE2 as in countBeyondWith; each form also fills rounded.
    if (hasAvx2(path)) return roundCountBeyondAvx2(v, rounded, n, bottom, top);
    if (path != KernelPath::plain) return roundCountBeyondSse2(v, rounded, n, bottom, top);
#else
    (void)path;
#endif
    return roundCountBeyondPlain(v, rounded, n, bottom, top);
}

void encodePcm16With(KernelPath path, const double* values, std::size_t count, unsigned char* bytes)
{
#ifdef ZOLT_X86_64_KERNELS
    if (hasAvx2(path)) return encodePcm16Avx2(values, count, bytes);
    if (path != KernelPath::plain) return encodePcm16Sse2(values, count, bytes);
#else
    (void)path;
#endif
    encodeSamples<SampleEncoding::pcm16>(values, count, bytes);
}

void decodePcm16With(KernelPath path, const unsigned char* bytes, std::size_t count, double* values)
{
#ifdef ZOLT_X86_64_KERNELS
    // There is no SSE2 decoder, so sse2 and an unavailable avx2 both reach the plain loop below.
    if (hasAvx2(path)) return decodePcm16Avx2(bytes, count, values);
#else
    (void)path;
#endif
    decodeSamples<SampleEncoding::pcm16>(bytes, count, values);
}

void encodePcm24With(KernelPath path, const double* values, std::size_t count, unsigned char* bytes,
                     [[maybe_unused]] CodecStats* stats)
{
#ifdef ZOLT_X86_64_KERNELS
    // Only the AVX2 form receives stats; after a plain run the counters are unchanged.
    if (hasAvx2(path)) return encodePcm24Avx2(values, count, bytes, stats);
#else
    (void)path;
#endif
    encodeSamples<SampleEncoding::pcm24>(values, count, bytes);
}

void decodePcm24FloatsWith(KernelPath path, const unsigned char* bytes, std::size_t count, float* values)
{
#ifdef ZOLT_X86_64_KERNELS
    if (hasAvx2(path)) return decodePcm24FloatsAvx2(bytes, count, values);
#else
    (void)path;
#endif
    // Samples are packed three bytes apart, so sample 2 starts at byte 6. The cast to float is
    // exact because a signed 24-bit value fits a float's 24-bit significand.
    for (std::size_t i = 0; i < count; ++i) values[i] = float(decodeSample<SampleEncoding::pcm24>(bytes + 3 * i));
}

void decodePcm24With(KernelPath path, const unsigned char* bytes, std::size_t count, double* values)
{
#ifdef ZOLT_X86_64_KERNELS
    // As with the 16-bit decoder, sse2 takes the plain loop.
    if (hasAvx2(path)) return decodePcm24Avx2(bytes, count, values);
#else
    (void)path;
#endif
    decodeSamples<SampleEncoding::pcm24>(bytes, count, values);
}
