#include "mask/mask_engine.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "mask/centre_gain.h"
#include "mask/centre_estimate.h"
#include "mask/fftw_planner.h"
#include "mask/frame_pass.h"
#include "mask/fused_hop.h"
#include "mask/mask_engine_paths.h"
#include "mask/mask_window.h"
#include "mask/silent_frame.h"

// Frames of n samples every n/4, each weighted by the window of mask/mask_window.h before the
// forward transform and again after the inverse.
//
// The two channels travel together as one complex signal z = left + i right: one complex
// transform each way per frame. With Z the transform of z, the channels' own bins are
// A = (Z[k] + conj Z[n-k]) / 2 and B = (Z[k] - conj Z[n-k]) / 2i, and multiplying both by one
// real gain g is multiplying Z[k] and Z[n-k] by g: the removed part's transform is g Z at
// the band's bins and their mirror images and zero elsewhere.
//
// Only the removed part goes through the inverse transform; the karaoke output is the held
// input minus it. The input waits in a ring of n frames; the first analysis frame starts
// n - n/4 zeros before the first sample, so the hop of outputs that a frame completes belongs
// to the oldest hop of input in that frame, which the ring still holds.
struct MaskEngine {
    std::size_t n = 0, hop = 0, mask = 0;  // frame length, hop, n - 1 (n a power of two)
    std::size_t lowBin = 1, highBin = 0;   // the band's bins, both included, within 1 .. n/2-1
    float strength = 1, exponent = 1, stemLikeness = 0;  // both as the estimates are (c or c^2)
    CentreTest test;
    CentreMemory memory;        // the test's state from frame to frame (unused by the phase test)
    std::size_t sumCapacity = 0;  // doubles each of the memory's three running sums may take
    float inverseScale = 1;     // 1/n: FFTW's inverse transform is unnormalised
    bool separateStem = false;  // the stem's width is narrower than the removal's
    FrameSink* karaoke = nullptr;
    FrameSink* vocals = nullptr;

    std::size_t write = 0;     // ring position of the next input frame
    std::size_t filled = 0;    // input frames of the current hop so far
    long long position = 0;    // input index of the oldest frame in the next analysis frame
    long long consumed = 0;    // input frames taken so far
    // Hops of zeros in a row up to the newest in the ring: from four on, the frame is silent.
    std::size_t silentHops = 0;
    std::uint64_t hopBits = 0;  // the current hop's samples ORed, signs aside (see copyPairs)
    // Per hop of the ring: its input is held as its analysed floats alone (mask/fused_hop.h),
    // its doubles unwritten.
    bool heldAsFloats[4] = {};
    bool plainPasses = false;   // every hop through the plain passes (for the tests)

    // One allocation holds all of these (see layOut); "pairs" are left, right interleaved.
    float* window = nullptr;            // n
    double* held = nullptr;             // n pairs: the input ring (see heldAsFloats)
    float* analysedHeld = nullptr;      // n pairs: the ring as the estimate sees it (see analysed)
    fftwf_complex* frame = nullptr;     // n: the windowed z of the current frame
    fftwf_complex* spectrum = nullptr;  // n
    fftwf_complex* removed = nullptr;   // n: zero outside the band and its mirror
    fftwf_complex* removedTime = nullptr;  // n: the frame's array, which the forward transform is done with
    fftwf_complex* stem = nullptr;      // n, as removed
    fftwf_complex* stemTime = nullptr;  // n: the frame's array too, once the removed part is added up
    float* removedSum = nullptr;        // n pairs: overlap-add ring
    float* estimate = nullptr;          // n/2: the centre estimate of each bin of the band (c or c^2)
    float* gain = nullptr;              // n/2: the removed share of each bin, times 1/n
    float* stemSum = nullptr;           // n pairs
    double* out = nullptr;              // hop pairs for a sink
    void* block = nullptr;

    MaskTransform forward, inverseRemoved, inverseStem;
};

namespace {

constexpr std::size_t alignment = 64;

std::size_t roundUp(std::size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; }

// Carves the engine's arrays out of one block; with base null it only adds up the size.
std::size_t layOut(MaskEngine& e, unsigned char* base)
{
    const std::size_t n = e.n;
    std::size_t at = 0;
    auto take = [&](std::size_t bytes) {
        unsigned char* p = base ? base + at : nullptr;
        at += roundUp(bytes);
        return p;
    };
    auto complexArray = [&] { return reinterpret_cast<fftwf_complex*>(take(n * sizeof(fftwf_complex))); };
    e.window = reinterpret_cast<float*>(take(n * sizeof(float)));
    e.held = reinterpret_cast<double*>(take(2 * n * sizeof(double)));
    e.analysedHeld = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    e.frame = complexArray();
    e.spectrum = complexArray();
    e.removed = complexArray();
    e.removedTime = e.frame;
    e.removedSum = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    e.estimate = reinterpret_cast<float*>(take(n / 2 * sizeof(float)));
    e.memory.mirror = reinterpret_cast<float*>(take(n * sizeof(float)));
    // Laid out for every test: a live host may switch from the phase test to another.
    e.memory.smoothA = reinterpret_cast<float*>(take(n / 2 * sizeof(float)));
    e.memory.smoothB = reinterpret_cast<float*>(take(n / 2 * sizeof(float)));
    e.memory.smoothCross = reinterpret_cast<float*>(take(n / 2 * sizeof(float)));
    e.memory.level = reinterpret_cast<float*>(take(n / 2 * sizeof(float)));
    e.memory.sums = reinterpret_cast<double*>(take(3 * e.sumCapacity * sizeof(double)));
    e.gain = reinterpret_cast<float*>(take(n / 2 * sizeof(float)));
    if (e.separateStem) {
        e.stem = complexArray();
        e.stemTime = e.frame;
        e.stemSum = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    }
    e.out = reinterpret_cast<double*>(take(2 * e.hop * sizeof(double)));
    return at;
}

// out = gain z at the bins low..high and their mirror images n-k; a pass for each, so that
// both vectorise.
BIN_PASS void scaleBins(const float* gain, const fftwf_complex* z, fftwf_complex* out, std::size_t n,
                        std::size_t low, std::size_t high)
{
    const float* __restrict g = gain;
    const float* __restrict from = &z[0][0];
    float* __restrict to = &out[0][0];
    for (std::size_t k = low; k <= high; ++k) {
        to[2 * k] = g[k] * from[2 * k];
        to[2 * k + 1] = g[k] * from[2 * k + 1];
    }
    for (std::size_t m = n - high; m <= n - low; ++m) {
        to[2 * m] = g[n - m] * from[2 * m];
        to[2 * m + 1] = g[n - m] * from[2 * m + 1];
    }
}

// gain = scale c^exponent over the band: a pass for each of the exponents the centre tests
// give (3 and 4 on their squared estimates) and one for any other.
BIN_PASS void gains(const float* __restrict c, float* __restrict gain, std::size_t low, std::size_t high, float scale,
                    float exponent)
{
    if (exponent == 1) {
        for (std::size_t k = low; k <= high; ++k) gain[k] = scale * c[k];
    } else if (exponent == 3) {
        for (std::size_t k = low; k <= high; ++k) gain[k] = scale * centrePower(c[k], 3);
    } else if (exponent == 4) {
        for (std::size_t k = low; k <= high; ++k) gain[k] = scale * centrePower(c[k], 4);
    } else {
        for (std::size_t k = low; k <= high; ++k) gain[k] = scale * centrePower(c[k], exponent);
    }
}

// The removed part's transform (and the stem's, when it is narrower) from the frame's. In
// passes over the band with everything in locals: the stores into the spectra could alias
// the engine's fields, and the exponent is settled once, not at every bin.
void maskBins(MaskEngine& e)
{
    const fftwf_complex* z = e.spectrum;
    const std::size_t n = e.n, low = e.lowBin, high = e.highBin;
    float* c = e.estimate;
    float* gain = e.gain;
    centreEstimates(e.test, e.memory, z, n, low, high, c);
    gains(c, gain, low, high, e.strength * e.inverseScale, e.exponent);
    scaleBins(gain, z, e.removed, n, low, high);
    if (e.separateStem) {
        // The stem's gains in place of the estimates, which are done with.
        const float threshold = e.stemLikeness;
        for (std::size_t k = low; k <= high; ++k) c[k] = c[k] >= threshold ? gain[k] : 0.0f;
        scaleBins(c, z, e.stem, n, low, high);
    }
}

// Windows an inverse transform into an overlap-add ring of pairs; the ring slot of frame
// sample i is (start + i) & mask, start the ring position of the frame's oldest sample.
// From frame sample from on (0, or the hop for completeKaraoke). The frame's newest hop is the
// first to reach its slots, which the hop last handed out held: stored, not added, so that no
// pass clears them after the hop is out. As 0 + w t, which is the sum onto cleared slots to
// the bit (a product of -0 comes out +0 either way).
BIN_PASS void overlapAdd(const MaskEngine& e, const fftwf_complex* time, float* sum, std::size_t start,
                           std::size_t from)
{
    const std::size_t n = e.n, newest = n - e.hop, first = n - start;  // samples before the ring wraps
    const std::size_t split = first < newest ? first : newest;
    const float* __restrict w = e.window;
    const float* __restrict t = &time[0][0];
    float* __restrict to = sum + 2 * start;
    for (std::size_t i = from; i < split; ++i) {
        to[2 * i] += w[i] * t[2 * i];
        to[2 * i + 1] += w[i] * t[2 * i + 1];
    }
    float* __restrict wrapped = sum;
    for (std::size_t i = first > from ? first : from; i < newest; ++i) {
        wrapped[2 * (i - first)] += w[i] * t[2 * i];
        wrapped[2 * (i - first) + 1] += w[i] * t[2 * i + 1];
    }
    float* __restrict fresh = sum + 2 * ((start + newest) & e.mask);
    for (std::size_t i = newest; i < n; ++i) {
        fresh[2 * (i - newest)] = 0.0f + w[i] * t[2 * i];
        fresh[2 * (i - newest) + 1] = 0.0f + w[i] * t[2 * i + 1];
    }
}

// The outputs of the hop that belong to input frames: skip .. count of it.
void hopOutputs(const MaskEngine& e, std::size_t& skip, std::size_t& count)
{
    const long long first = e.position;  // input index of the hop's first output
    skip = 0;
    count = e.hop;
    if (first < 0) skip = std::size_t(-first) < count ? std::size_t(-first) : count;
    if (first + (long long)count > e.consumed)
        count = e.consumed > first ? std::size_t(e.consumed - first) : 0;
}

void handOut(FrameSink& sink, const double* frames, std::size_t count)
{
    sink.writeFrames(sink.context, frames, count);
    if (sink.blockComplete) sink.blockComplete(sink.context);
}

void emitVocals(MaskEngine& e, std::size_t start, std::size_t skip, std::size_t count)
{
    if (e.vocals && count > skip) {
        const float* stem = e.separateStem ? e.stemSum + 2 * start : e.removedSum + 2 * start;
        for (std::size_t i = 2 * skip; i < 2 * count; ++i) e.out[i - 2 * skip] = double(stem[i]);
        handOut(*e.vocals, e.out, count - skip);
    }
}

// Takes the next n/4 completed outputs from the rings (those of the frame's oldest hop,
// starting at ring position start) and hands the ones that belong to input frames to the
// sinks; the next frame's overlap-add stores over their slots.
void emitHop(MaskEngine& e, std::size_t start)
{
    std::size_t skip, count;
    hopOutputs(e, skip, count);
    const float* removed = e.removedSum + 2 * start;
    if (e.karaoke && count > skip) {
        if (e.heldAsFloats[start / e.hop]) {
            const float* held = e.analysedHeld + 2 * start;
            for (std::size_t i = 2 * skip; i < 2 * count; ++i)
                e.out[i - 2 * skip] = double(held[i]) - double(removed[i]);
        } else {
            const double* held = e.held + 2 * start;
            for (std::size_t i = 2 * skip; i < 2 * count; ++i) e.out[i - 2 * skip] = held[i] - double(removed[i]);
        }
        handOut(*e.karaoke, e.out, count - skip);
    }
    emitVocals(e, start, skip, count);
}

// The karaoke output of the frame's oldest hop from its last overlap-add (the frame's first
// hop, which the plain overlapAdd skips then).
void completeKaraoke(MaskEngine& e, std::size_t start)
{
    std::size_t skip, count;
    hopOutputs(e, skip, count);
    const float* t = &e.removedTime[0][0];
    float* ring = e.removedSum + 2 * start;
    const bool asFloats = e.heldAsFloats[start / e.hop];
    // In pieces that the sink's own passes over them find in the first-level cache.
    constexpr std::size_t piece = 512;
    for (std::size_t at = 0; at < e.hop; at += piece) {
        const std::size_t m = e.hop - at < piece ? e.hop - at : piece;
        if (asFloats)
            completeHopFromFloats(e.window + at, t + 2 * at, ring + 2 * at, e.analysedHeld + 2 * (start + at), e.out, m);
        else
            completeHop(e.window + at, t + 2 * at, ring + 2 * at, e.held + 2 * (start + at), e.out, m);
        const std::size_t from = skip > at ? skip : at, to = count < at + m ? count : at + m;
        if (to > from) e.karaoke->writeFrames(e.karaoke->context, e.out + 2 * (from - at), to - from);
    }
    if (count > skip && e.karaoke->blockComplete) e.karaoke->blockComplete(e.karaoke->context);
}

// A sample as the estimate sees it: one that is not a finite float (a NaN or an infinity in
// a float file) counts as silence there, so that it stays a fault of its own sample in the
// output instead of spreading over the four frames around it.
inline float analysed(double sample)
{
    const float v = float(sample);
    return std::fabs(v) <= FLT_MAX ? v : 0.0f;
}

// The frame from the analysed ring, its oldest sample at start, under the window.
BIN_PASS void windowFrame(const float* __restrict w, const float* ring, float* __restrict to, std::size_t n,
                            std::size_t start)
{
    const std::size_t first = n - start;
    const float* __restrict from = ring + 2 * start;
    for (std::size_t i = 0; i < first; ++i) {
        to[2 * i] = w[i] * from[2 * i];
        to[2 * i + 1] = w[i] * from[2 * i + 1];
    }
    from = ring - 2 * first;
    for (std::size_t i = first; i < n; ++i) {
        to[2 * i] = w[i] * from[2 * i];
        to[2 * i + 1] = w[i] * from[2 * i + 1];
    }
}

// One frame: the ring holds the last n input frames, the oldest at the write position.
void processFrame(MaskEngine& e)
{
    const std::size_t start = e.write;
    if (e.silentHops >= 4) {
        // Its spectrum is zeros and nothing is removed: its outputs are the input as it stands.
        centreSilentFrame(e.test, e.memory);
        emitHop(e, start);
        // What the overlap-add of its zeros would do: the slots of its newest hop cleared.
        const std::size_t newest = 2 * ((start + e.n - e.hop) & e.mask);
        std::memset(e.removedSum + newest, 0, 2 * e.hop * sizeof(float));
        if (e.separateStem) std::memset(e.stemSum + newest, 0, 2 * e.hop * sizeof(float));
        e.position += (long long)e.hop;
        return;
    }
    windowFrame(e.window, e.analysedHeld, &e.frame[0][0], e.n, start);
    runTransform(e.forward);
    maskBins(e);
    runTransform(e.inverseRemoved);
    // The shorter way needs the removed part only for the karaoke output.
    const bool fused = !e.plainPasses && e.karaoke && (!e.vocals || e.separateStem);
    overlapAdd(e, e.removedTime, e.removedSum, start, fused ? e.hop : 0);
    if (fused) completeKaraoke(e, start);  // before the stem's transform takes the frame's array
    if (e.separateStem) {
        runTransform(e.inverseStem);
        overlapAdd(e, e.stemTime, e.stemSum, start, 0);
    }
    if (fused) {
        std::size_t skip, count;
        hopOutputs(e, skip, count);
        emitVocals(e, start, skip, count);
    } else {
        emitHop(e, start);
    }
    e.position += (long long)e.hop;
}

// Copies count pairs into the ring and its analysed form, returning their bits but the signs
// ORed together: 0 when all are zeros (of either sign; a NaN is not). One pass that vectorises.
FRAME_PASS std::uint64_t copyPairs(double* __restrict to, float* __restrict analysedTo, const double* __restrict from,
                        std::size_t count)
{
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, from + i, sizeof bits);
        std::memcpy(to + i, &bits, sizeof bits);
        analysedTo[i] = analysed(from[i]);
        any |= bits << 1;
    }
    return any;
}

// The hop is held in doubles from here on: the part of it before the frames now being taken
// from its floats, which are those frames exactly.
void holdHopAsDoubles(MaskEngine& e, double* to, const float* analysedTo, bool& asFloats)
{
    asFloats = false;
    double* hopStart = to - 2 * e.filled;
    const float* hopFloats = analysedTo - 2 * e.filled;
    for (std::size_t i = 0; i < 2 * e.filled; ++i) hopStart[i] = double(hopFloats[i]);
}

// Copies up to the rest of the current hop into the ring; runs the frame when the hop is full.
// Returns how many frames it took (frames, shorts and floats null: zeros).
std::size_t takeFrames(MaskEngine& e, const double* frames, std::size_t count, const short* shorts = nullptr,
                       const float* floats = nullptr)
{
    std::size_t take = e.hop - e.filled;
    if (take > count) take = count;
    // A hop never wraps inside the ring: n is a multiple of the hop.
    double* to = e.held + 2 * e.write;
    float* analysedTo = e.analysedHeld + 2 * e.write;
    bool& asFloats = e.heldAsFloats[e.write / e.hop];
    if (e.filled == 0) asFloats = !e.plainPasses;
    if (shorts) {
        e.hopBits |= copyShorts(analysedTo, shorts, take);
        if (!asFloats)
            for (std::size_t i = 0; i < 2 * take; ++i) to[i] = double(shorts[i]);
    } else if (floats) {
        bool exact = true;
        e.hopBits |= copyFloats(analysedTo, floats, take, exact);
        if (asFloats && !exact) holdHopAsDoubles(e, to, analysedTo, asFloats);
        if (!asFloats)
            for (std::size_t i = 0; i < 2 * take; ++i) to[i] = double(floats[i]);
    } else if (!frames) {
        if (!asFloats) std::memset(to, 0, 2 * take * sizeof(double));
        std::memset(analysedTo, 0, 2 * take * sizeof(float));
    } else if (!asFloats) {
        e.hopBits |= copyPairs(to, analysedTo, frames, take);
    } else {
        bool exact = true;
        e.hopBits |= copyAnalysed(analysedTo, frames, take, exact);
        if (!exact) {
            holdHopAsDoubles(e, to, analysedTo, asFloats);
            std::memcpy(to, frames, 2 * take * sizeof(double));
        }
    }
    e.write = (e.write + take) & e.mask;
    e.filled += take;
    if (e.filled == e.hop) {
        e.filled = 0;
        e.silentHops = e.hopBits == 0 ? e.silentHops + 1 : 0;
        e.hopBits = 0;
        processFrame(e);
    }
    return take;
}

// The settings that may change between frames: strength, exponent, the stem's width and the
// band's bins (0 and n/2 have no mirror image and never belong to it).
void applyFrameSettings(MaskEngine& e, std::uint32_t sampleRate, const MaskSettings& settings)
{
    e.strength = settings.strength;
    e.test = centreTestAt(settings.centreTest, sampleRate, e.n, e.hop);
    // On squared estimates c^beta is (c^2)^(beta/2), and the stem's threshold is squared too.
    e.exponent = e.test.exponent * settings.exponent * (e.test.squared ? 0.5f : 1.0f);
    const float width = settings.widthDegrees > 0 ? settings.widthDegrees : maskDefaultWidthDegrees;
    e.stemLikeness = panLikeness(width);
    if (e.test.squared) e.stemLikeness *= e.stemLikeness;
    // The band's bins; 0 and n/2 have no mirror image and never belong to it.
    const double binsPerHz = double(e.n) / double(sampleRate);
    const double low = std::ceil(double(settings.lowHz) * binsPerHz);
    const double high = std::floor(double(settings.highHz) * binsPerHz);
    e.lowBin = low < 1 ? 1 : std::size_t(low);
    e.highBin = high > double(e.n / 2 - 1) ? e.n / 2 - 1 : high < 0 ? 0 : std::size_t(high);
    centreMemorySpan(e.test, e.n, e.lowBin, e.highBin, e.memory);
}

}  // namespace

std::size_t maskFrameLength(std::uint32_t sampleRate)
{
    // 16384 at 44.1 and 48 kHz, 32768 at 88.2 and 96 kHz: the power of two nearest (on a
    // log scale) to 16384 * rate / 44100.
    const double ideal = std::log2(16384.0 * double(sampleRate) / 44100.0);
    long exponent = std::lround(ideal);
    if (exponent < 8) exponent = 8;
    if (exponent > 18) exponent = 18;
    return std::size_t(1) << exponent;
}

MaskEngine* createMaskEngine(std::uint32_t sampleRate, const MaskSettings& settings,
                             FrameSink* karaoke, FrameSink* vocals)
{
    if (sampleRate == 0) return nullptr;  // no frequency to put a band at
    const std::size_t n = settings.frameLength ? settings.frameLength : maskFrameLength(sampleRate);
    if (n < 256 || n > (std::size_t(1) << 18) || (n & (n - 1)) != 0) return nullptr;
    MaskEngine* e = new (std::nothrow) MaskEngine;
    if (!e) return nullptr;
    e->n = n;
    e->hop = e->n / 4;
    e->mask = e->n - 1;
    e->karaoke = karaoke;
    e->vocals = vocals;
    const float width = settings.widthDegrees > 0 ? settings.widthDegrees : maskDefaultWidthDegrees;
    e->separateStem = vocals && width < 45;
    // Room for the running sums of the widest likeness test, whichever a host turns to.
    e->sumCapacity = std::max(centreSumLength(centreTestAt(MaskCentreTest::likeness, sampleRate, e->n, e->hop), e->n),
                              centreSumLength(centreTestAt(MaskCentreTest::gentle, sampleRate, e->n, e->hop), e->n));
    applyFrameSettings(*e, sampleRate, settings);

    const std::size_t bytes = layOut(*e, nullptr);
    e->block = std::aligned_alloc(alignment, bytes);
    if (!e->block) {
        delete e;
        return nullptr;
    }
    std::memset(e->block, 0, bytes);
    layOut(*e, static_cast<unsigned char*>(e->block));

    maskWindow(e->window, e->n);
    e->inverseScale = 1.0f / float(e->n);

    if (!planTransform(e->forward, e->n, e->frame, e->spectrum, FFTW_FORWARD) ||
        !planTransform(e->inverseRemoved, e->n, e->removed, e->removedTime, FFTW_BACKWARD) ||
        (e->separateStem && !planTransform(e->inverseStem, e->n, e->stem, e->stemTime, FFTW_BACKWARD))) {
        destroyMaskEngine(e);
        return nullptr;
    }
    e->write = e->n - e->hop;  // n - n/4 zeros stand before the first frame
    e->position = -(long long)(e->n - e->hop);
    e->silentHops = 3;
    return e;
}

namespace {

// Hands the frames over a hop at a time, each counted before its frame runs, so that the
// frame's outputs for them go out.
template <class Sample>
void consumeHops(MaskEngine& engine, const Sample* frames, std::size_t count)
{
    while (count > 0) {
        std::size_t take = engine.hop - engine.filled;
        if (take > count) take = count;
        engine.consumed += (long long)take;
        if constexpr (std::is_same_v<Sample, double>)
            takeFrames(engine, frames, take);
        else if constexpr (std::is_same_v<Sample, short>)
            takeFrames(engine, nullptr, take, frames);
        else
            takeFrames(engine, nullptr, take, nullptr, frames);
        frames += 2 * take;
        count -= take;
    }
}

}  // namespace

void maskConsume(MaskEngine& engine, const double* frames, std::size_t count) { consumeHops(engine, frames, count); }

void maskConsumeShorts(MaskEngine& engine, const short* frames, std::size_t count)
{
    consumeHops(engine, frames, count);
}

void maskConsumeFloats(MaskEngine& engine, const float* frames, std::size_t count)
{
    consumeHops(engine, frames, count);
}

// Zeros after the last frame until every consumed frame's output has been handed out.
void maskFinish(MaskEngine& engine)
{
    while (engine.position < engine.consumed) takeFrames(engine, nullptr, engine.hop);
}

void destroyMaskEngine(MaskEngine* engine)
{
    if (!engine) return;
    destroyTransform(engine->forward);
    destroyTransform(engine->inverseRemoved);
    destroyTransform(engine->inverseStem);
    std::free(engine->block);
    delete engine;
}

std::size_t maskLowLatencyFrameLength(std::uint32_t sampleRate) { return maskFrameLength(sampleRate) / 4; }

std::size_t maskEngineFrameLength(const MaskEngine& engine) { return engine.n; }

std::size_t maskStreamDelay(const MaskEngine& engine) { return engine.n - 1; }

void maskReset(MaskEngine& e)
{
    const std::size_t n = e.n;
    std::memset(e.held, 0, 2 * n * sizeof(double));
    std::memset(e.analysedHeld, 0, 2 * n * sizeof(float));
    std::memset(e.removed, 0, n * sizeof(fftwf_complex));
    std::memset(e.removedSum, 0, 2 * n * sizeof(float));
    if (e.separateStem) {
        std::memset(e.stem, 0, n * sizeof(fftwf_complex));
        std::memset(e.stemSum, 0, 2 * n * sizeof(float));
    }
    std::memset(e.memory.smoothA, 0, n / 2 * sizeof(float));
    std::memset(e.memory.smoothB, 0, n / 2 * sizeof(float));
    std::memset(e.memory.smoothCross, 0, n / 2 * sizeof(float));
    e.filled = 0;
    e.consumed = 0;
    e.write = n - e.hop;
    e.position = -(long long)(n - e.hop);
    e.silentHops = 3;
    e.hopBits = 0;
    for (bool& f : e.heldAsFloats) f = false;
}

void maskUsePlainPasses(MaskEngine& e, bool plain) { e.plainPasses = plain; }

bool maskChangeSettings(MaskEngine& e, std::uint32_t sampleRate, const MaskSettings& settings)
{
    if (sampleRate == 0) return false;
    const bool separate = e.vocals && (settings.widthDegrees > 0 ? settings.widthDegrees : maskDefaultWidthDegrees) < 45;
    if (separate != e.separateStem) return false;  // a stem transform the engine has not planned
    const std::size_t oldLow = e.lowBin, oldHigh = e.highBin;
    applyFrameSettings(e, sampleRate, settings);
    if (e.lowBin != oldLow || e.highBin != oldHigh) {
        // Bins that left the band must hold nothing in the next frames' removed spectra.
        std::memset(e.removed, 0, e.n * sizeof(fftwf_complex));
        if (e.separateStem) std::memset(e.stem, 0, e.n * sizeof(fftwf_complex));
    }
    return true;
}
