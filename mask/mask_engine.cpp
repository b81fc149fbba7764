#include "mask/mask_engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mask/centre_gain.h"
#include "mask/fftw_planner.h"

// Frames of n samples every n/4. Each frame is weighted by a periodic square-root Hann
// window before the forward transform and again after the inverse; the product of the two,
// sqrt(1/2) each, adds up over the four frames that cover a sample to exactly 1.
//
// Only the removed part goes through the inverse transform; the karaoke output is the held
// input minus it. The input waits in a ring of n samples per channel; the first frame starts
// n - n/4 zeros before the first sample, so the hop of outputs completed by a frame belongs
// to the oldest hop of input in that frame, which the ring still holds.
struct MaskEngine {
    std::size_t n = 0, hop = 0, mask = 0;  // frame length, hop, n - 1 (n a power of two)
    std::size_t lowBin = 0, highBin = 0;   // the band's bins, both included
    float strength = 1, exponent = 1, stemLikeness = 0;
    float inverseScale = 1;  // 1/n: FFTW's inverse transform is unnormalised
    bool separateStem = false;  // the stem's width is narrower than the removal's
    FrameSink* karaoke = nullptr;
    FrameSink* vocals = nullptr;

    std::size_t write = 0;     // ring position of the next input sample
    std::size_t filled = 0;    // input samples of the current hop so far
    long long position = 0;    // input index of the oldest sample in the next frame
    long long consumed = 0;    // input frames taken so far

    // One allocation holds all of these (see layOut).
    float* window = nullptr;        // n
    double* held = nullptr;         // 2n: the input ring, left then right
    float* frame = nullptr;         // 2n: windowed frames for the forward transform
    fftwf_complex* spectrum = nullptr;  // 2(n/2+1)
    fftwf_complex* removed = nullptr;   // 2(n/2+1)
    fftwf_complex* stem = nullptr;      // 2(n/2+1)
    float* removedTime = nullptr;   // 2n
    float* stemTime = nullptr;      // 2n
    float* removedSum = nullptr;    // 2n: overlap-add rings
    float* stemSum = nullptr;       // 2n
    double* out = nullptr;          // 2 hop interleaved frames for a sink
    void* block = nullptr;

    fftwf_plan forward = nullptr, inverseRemoved = nullptr, inverseStem = nullptr;
};

namespace {

constexpr std::size_t alignment = 64;

std::size_t roundUp(std::size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; }

// Carves the engine's arrays out of one block; with base null it only adds up the size.
std::size_t layOut(MaskEngine& e, unsigned char* base)
{
    const std::size_t n = e.n, bins = n / 2 + 1;
    std::size_t at = 0;
    auto take = [&](std::size_t bytes) {
        unsigned char* p = base ? base + at : nullptr;
        at += roundUp(bytes);
        return p;
    };
    e.window = reinterpret_cast<float*>(take(n * sizeof(float)));
    e.held = reinterpret_cast<double*>(take(2 * n * sizeof(double)));
    e.frame = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    e.spectrum = reinterpret_cast<fftwf_complex*>(take(2 * bins * sizeof(fftwf_complex)));
    e.removed = reinterpret_cast<fftwf_complex*>(take(2 * bins * sizeof(fftwf_complex)));
    e.removedTime = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    e.removedSum = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    if (e.separateStem) {
        e.stem = reinterpret_cast<fftwf_complex*>(take(2 * bins * sizeof(fftwf_complex)));
        e.stemTime = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
        e.stemSum = reinterpret_cast<float*>(take(2 * n * sizeof(float)));
    }
    e.out = reinterpret_cast<double*>(take(2 * e.hop * sizeof(double)));
    return at;
}

// Zeros the bins of both channels outside the band: FFTW's inverse real transform
// overwrites its input.
void clearOutsideBand(const MaskEngine& e, fftwf_complex* spectra)
{
    const std::size_t bins = e.n / 2 + 1;
    for (int c = 0; c < 2; ++c) {
        fftwf_complex* s = spectra + c * bins;
        std::memset(s, 0, e.lowBin * sizeof(fftwf_complex));
        if (e.highBin + 1 < bins) std::memset(s + e.highBin + 1, 0, (bins - e.highBin - 1) * sizeof(fftwf_complex));
    }
}

// The removed part's spectrum of both channels (and the stem's, when it is narrower), from
// the spectrum of the current frame.
void maskBins(MaskEngine& e)
{
    const std::size_t bins = e.n / 2 + 1;
    clearOutsideBand(e, e.removed);
    if (e.separateStem) clearOutsideBand(e, e.stem);
    const fftwf_complex* a = e.spectrum;
    const fftwf_complex* b = e.spectrum + bins;
    fftwf_complex* ra = e.removed;
    fftwf_complex* rb = e.removed + bins;
    for (std::size_t k = e.lowBin; k <= e.highBin; ++k) {
        const float psi = centreLikeness(a[k][0], a[k][1], b[k][0], b[k][1]);
        const float g = e.strength * centreGain(psi, e.exponent) * e.inverseScale;
        ra[k][0] = g * a[k][0];
        ra[k][1] = g * a[k][1];
        rb[k][0] = g * b[k][0];
        rb[k][1] = g * b[k][1];
        if (e.separateStem) {
            const float h = psi >= e.stemLikeness ? g : 0.0f;
            e.stem[k][0] = h * a[k][0];
            e.stem[k][1] = h * a[k][1];
            e.stem[bins + k][0] = h * b[k][0];
            e.stem[bins + k][1] = h * b[k][1];
        }
    }
}

// Windows the inverse transform of one channel into its overlap-add ring; the ring slot of
// frame sample i is (start + i) & mask, start the ring position of the frame's oldest sample.
void overlapAdd(const MaskEngine& e, const float* time, float* sum, std::size_t start)
{
    const std::size_t first = e.n - start;  // samples before the ring wraps
    for (std::size_t i = 0; i < first; ++i) sum[start + i] += e.window[i] * time[i];
    for (std::size_t i = first; i < e.n; ++i) sum[i - first] += e.window[i] * time[i];
}

// Takes the next n/4 completed outputs from the rings (those of the frame's oldest hop,
// starting at ring position start), hands the ones that belong to input frames to the
// sinks, and clears their slots for the frames to come.
void emitHop(MaskEngine& e, std::size_t start)
{
    const long long first = e.position;  // input index of the hop's first output
    std::size_t skip = 0, count = e.hop;
    if (first < 0) skip = std::size_t(-first) < count ? std::size_t(-first) : count;
    if (first + (long long)count > e.consumed)
        count = e.consumed > first ? std::size_t(e.consumed - first) : 0;
    const double* heldLeft = e.held;
    const double* heldRight = e.held + e.n;
    float* removedLeft = e.removedSum;
    float* removedRight = e.removedSum + e.n;
    if (e.karaoke && count > skip) {
        for (std::size_t i = skip; i < count; ++i) {
            const std::size_t at = start + i;
            e.out[2 * (i - skip)] = heldLeft[at] - double(removedLeft[at]);
            e.out[2 * (i - skip) + 1] = heldRight[at] - double(removedRight[at]);
        }
        e.karaoke->writeFrames(e.karaoke->context, e.out, count - skip);
        if (e.karaoke->blockComplete) e.karaoke->blockComplete(e.karaoke->context);
    }
    if (e.vocals && count > skip) {
        const float* stemLeft = e.separateStem ? e.stemSum : removedLeft;
        const float* stemRight = e.separateStem ? e.stemSum + e.n : removedRight;
        for (std::size_t i = skip; i < count; ++i) {
            const std::size_t at = start + i;
            e.out[2 * (i - skip)] = double(stemLeft[at]);
            e.out[2 * (i - skip) + 1] = double(stemRight[at]);
        }
        e.vocals->writeFrames(e.vocals->context, e.out, count - skip);
        if (e.vocals->blockComplete) e.vocals->blockComplete(e.vocals->context);
    }
    for (int c = 0; c < 2; ++c) {
        std::memset(e.removedSum + c * e.n + start, 0, e.hop * sizeof(float));
        if (e.separateStem) std::memset(e.stemSum + c * e.n + start, 0, e.hop * sizeof(float));
    }
}

// One frame: the ring holds the last n input samples, the oldest at the write position.
void processFrame(MaskEngine& e)
{
    const std::size_t start = e.write;
    const std::size_t first = e.n - start;
    for (int c = 0; c < 2; ++c) {
        const double* ring = e.held + c * e.n;
        float* to = e.frame + c * e.n;
        for (std::size_t i = 0; i < first; ++i) to[i] = e.window[i] * float(ring[start + i]);
        for (std::size_t i = first; i < e.n; ++i) to[i] = e.window[i] * float(ring[i - first]);
    }
    fftwf_execute(e.forward);
    maskBins(e);
    fftwf_execute(e.inverseRemoved);
    for (int c = 0; c < 2; ++c) overlapAdd(e, e.removedTime + c * e.n, e.removedSum + c * e.n, start);
    if (e.separateStem) {
        fftwf_execute(e.inverseStem);
        for (int c = 0; c < 2; ++c) overlapAdd(e, e.stemTime + c * e.n, e.stemSum + c * e.n, start);
    }
    emitHop(e, start);
    e.position += (long long)e.hop;
}

void takeSample(MaskEngine& e, double left, double right)
{
    e.held[e.write] = left;
    e.held[e.n + e.write] = right;
    e.write = (e.write + 1) & e.mask;
    if (++e.filled == e.hop) {
        e.filled = 0;
        processFrame(e);
    }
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
    MaskEngine* e = new (std::nothrow) MaskEngine;
    if (!e) return nullptr;
    e->n = maskFrameLength(sampleRate);
    e->hop = e->n / 4;
    e->mask = e->n - 1;
    e->karaoke = karaoke;
    e->vocals = vocals;
    e->strength = settings.strength;
    e->exponent = settings.exponent;
    const float width = settings.widthDegrees > 0 ? settings.widthDegrees : maskDefaultWidthDegrees;
    e->separateStem = vocals && width < 45;
    e->stemLikeness = panLikeness(width);
    const double binsPerHz = double(e->n) / double(sampleRate);
    double low = std::ceil(double(settings.lowHz) * binsPerHz);
    double high = std::floor(double(settings.highHz) * binsPerHz);
    if (low < 0) low = 0;
    if (high > double(e->n / 2)) high = double(e->n / 2);
    e->lowBin = std::size_t(low);
    e->highBin = high >= low ? std::size_t(high) : 0;
    if (high < low) e->lowBin = 1;  // an empty band: the loop over the band never runs

    const std::size_t bytes = layOut(*e, nullptr);
    e->block = std::aligned_alloc(alignment, bytes);
    if (!e->block) {
        delete e;
        return nullptr;
    }
    std::memset(e->block, 0, bytes);
    layOut(*e, static_cast<unsigned char*>(e->block));

    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < e->n; ++i)
        e->window[i] = float(std::sqrt(0.5 * (1 - std::cos(2 * pi * double(i) / double(e->n))) / 2));

    e->forward = planForward(e->n, 2, e->frame, e->spectrum);
    e->inverseRemoved = planInverse(e->n, 2, e->removed, e->removedTime);
    if (e->separateStem) e->inverseStem = planInverse(e->n, 2, e->stem, e->stemTime);
    if (!e->forward || !e->inverseRemoved || (e->separateStem && !e->inverseStem)) {
        destroyMaskEngine(e);
        return nullptr;
    }
    e->inverseScale = 1.0f / float(e->n);
    e->write = e->n - e->hop;  // n - n/4 zeros stand before the first sample
    e->position = -(long long)(e->n - e->hop);
    return e;
}

void maskConsume(MaskEngine& engine, const double* frames, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        ++engine.consumed;
        takeSample(engine, frames[2 * i], frames[2 * i + 1]);
    }
}

// Zeros after the last sample until every consumed frame's output has been handed out.
void maskFinish(MaskEngine& engine)
{
    while (engine.position < engine.consumed) takeSample(engine, 0, 0);
}

void destroyMaskEngine(MaskEngine* engine)
{
    if (!engine) return;
    destroyPlan(engine->forward);
    destroyPlan(engine->inverseRemoved);
    destroyPlan(engine->inverseStem);
    std::free(engine->block);
    delete engine;
}
