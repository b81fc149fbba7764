#include "spectral/spectral_engine.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "core/biquad.h"
#include "core/extended.h"
#include "kernels/dispatch.h"
#include "spectral/analysis_window.h"

namespace {

constexpr int frameLength = 32768;
constexpr int hop = 8192;
constexpr int points = frameLength / 2;        // complex points per transform
constexpr int carried = frameLength - hop;     // positions kept from one frame to the next

struct Section {
    BiquadCoeffs coeffs;
    BiquadHistory history;
};

}  // namespace

struct SpectralEngine {
    float frameLeft[frameLength];
    float frameRight[frameLength];
    float analysisWindow[frameLength];
    float spectrumLeft[2 * points];
    float spectrumRight[2 * points];
    float spectrumCommon[2 * points];
    float commonFrame[frameLength];
    float overlapAccumulator[carried];
    std::uint32_t fillCount;
    Section lowSection, highSection;
    // The two sections for the fast emit run, and the path it takes (plain when the designs
    // lack the form the run needs).
    SectionPair sectionPair;
    KernelPath emitPath;
    FrameSink* sink;
};

namespace {

// The two programs' engine: one per process, set up by prepare for each run.
SpectralEngine engine;

// The first half of the frame goes into the real parts in forward order, the second half into
// the imaginary parts in reverse order. A product of two floats is exact in double (and in
// the extended type), so rounding the double product to float is the plain form's one rounding.
void pack(const float* frame, const float* window, float* spectrum)
{
    for (int i = 0; i < points; ++i) {
        int j = frameLength - 1 - i;
        spectrum[2 * i] = float(double(frame[i]) * window[i]);
        spectrum[2 * i + 1] = float(double(frame[j]) * window[j]);
    }
}

void analyseFrame(SpectralEngine& e)
{
    pack(e.frameLeft, e.analysisWindow, e.spectrumLeft);
    pack(e.frameRight, e.analysisWindow, e.spectrumRight);
    fftPairInPlace(e.spectrumLeft, e.spectrumRight, points, -1);
    separateCommonOnly(e.spectrumLeft, e.spectrumRight, e.spectrumCommon, points);
    fftInPlace(e.spectrumCommon, points, +1);
    // The fast emit run reads the common values where the transform leaves them.
    if (e.emitPath != KernelPath::plain) return;
    for (int i = 0; i < points; ++i) {
        e.commonFrame[i] = e.spectrumCommon[2 * i];
        e.commonFrame[frameLength - 1 - i] = e.spectrumCommon[2 * i + 1];
    }
}

// The reference form: frame by frame, each frame handed over as it is formed.
void emitFramesPlain(SpectralEngine& e, int count)
{
    float* acc = e.overlapAccumulator;
    const float* common = e.commonFrame;
    for (int p = 0; p < count; ++p) {
        double centre = double((Extended)common[p] + acc[p]);
        double low = biquadStep(e.lowSection.coeffs, e.lowSection.history, centre);
        double high = biquadStep(e.highSection.coeffs, e.highSection.history, centre);
        double outLeft = double(((((Extended)e.frameLeft[p] - common[p]) - acc[p]) + low) + high);
        double outRight = double(((((Extended)e.frameRight[p] - common[p]) - acc[p]) + low) + high);
        const double frame[2] = {outLeft, outRight};
        e.sink->writeFrames(e.sink->context, frame, 1);
        // Older frames first, each sum rounded into the accumulator; every position is read
        // before it is overwritten.
        acc[p] = float((Extended)acc[hop + p] + common[hop + p]);
        acc[hop + p] = float((Extended)acc[2 * hop + p] + common[2 * hop + p]);
        acc[2 * hop + p] = common[3 * hop + p];
    }
}

// The same values, formed in chunks: the fast emit run (kernels/emit_run.h) computes the chunk's
// outputs (and moves its overlap-add on) exactly as above, then its frames are handed over
// together.
constexpr int emitChunk = 256;
static_assert(emitHop == hop && 2 * hop == points);

void emitFramesChunked(SpectralEngine& e, int count)
{
    BiquadHistory& low = e.lowSection.history;
    BiquadHistory& high = e.highSection.history;
    // Both sections see the same centre values, so their input histories are the same. The
    // chunk's centre values and (low, high) bands follow two values of history.
    double centreRun[2 + emitChunk], bandRun[2 * (2 + emitChunk)];
    double out[2 * emitChunk];
    EmitRun run;
    run.pair = e.sectionPair;
    run.centre = centreRun + 2;
    run.bands = bandRun + 4;
    run.out = out;
    for (int start = 0; start < count; start += emitChunk) {
        const int n = count - start < emitChunk ? count - start : emitChunk;
        run.left = e.frameLeft + start;
        run.right = e.frameRight + start;
        // commonFrame[q] is spectrumCommon[2q] in the first half of the frame and
        // spectrumCommon[2 (frameLength - 1 - q) + 1] in the second.
        run.commonFront = e.spectrumCommon + 2 * start;
        run.commonBack = e.spectrumCommon + 2 * (frameLength - 1 - 2 * hop - start) + 1;
        run.acc = e.overlapAccumulator + start;
        run.centre[-2] = low.x2;
        run.centre[-1] = low.x1;
        run.bands[-4] = low.y2;
        run.bands[-3] = high.y2;
        run.bands[-2] = low.y1;
        run.bands[-1] = high.y1;
        emitRunWith(e.emitPath, run, std::size_t(n));
        const double* c = run.centre;
        const double* b = run.bands;
        low = {c[n - 1], c[n - 2], b[2 * n - 2], b[2 * n - 4]};
        high = {c[n - 1], c[n - 2], b[2 * n - 1], b[2 * n - 3]};
        e.sink->writeFrames(e.sink->context, out, std::size_t(n));
    }
}

void emitFrames(SpectralEngine& e, int count)
{
    if (e.emitPath == KernelPath::plain) return emitFramesPlain(e, count);
    emitFramesChunked(e, count);
}

void advanceFrame(SpectralEngine& e, bool zeroing)
{
    for (int p = 0; p < carried; ++p) {
        e.frameLeft[p] = e.frameLeft[hop + p];
        e.frameRight[p] = e.frameRight[hop + p];
    }
    if (zeroing) {
        for (int p = carried; p < frameLength; ++p) {
            e.frameLeft[p] = 0;
            e.frameRight[p] = 0;
        }
    }
    e.sink->blockComplete(e.sink->context);
}

// Out of line: inlined, its calls would make every consumeFrame save and restore registers.
[[gnu::noinline]] void runBlock(SpectralEngine& e)
{
    e.fillCount = carried;
    analyseFrame(e);
    emitFrames(e, hop);
    advanceFrame(e, false);
}

void prepare(SpectralEngine& e, std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings)
{
    float rate = float(sampleRate);
    e.lowSection = {designLowPass(rate, settings.lowpass), BiquadHistory{}};
    e.highSection = {designHighPass(rate, settings.highpass), BiquadHistory{}};
    const bool pairForm = setSectionPair(e.sectionPair, e.lowSection.coeffs, e.highSection.coeffs);
    e.emitPath = pairForm ? fastestKernelPath() : KernelPath::plain;
    for (float& v : e.overlapAccumulator) v = 0;
    for (float& v : e.commonFrame) v = 0;
    computeAnalysisWindow(e.analysisWindow);
    e.fillCount = 0;
    e.sink = &sink;
}

void consumeFrame(double left, double right)
{
    SpectralEngine& e = engine;
    e.frameLeft[e.fillCount] = float(left);
    e.frameRight[e.fillCount] = float(right);
    if (++e.fillCount == frameLength) runBlock(e);
}

// The same as consumeFrame on each frame in turn.
inline void consumeFrames(SpectralEngine& e, const double* frames, std::size_t count)
{
    while (count != 0) {
        std::size_t n = frameLength - e.fillCount;
        if (count < n) n = count;
        float* left = e.frameLeft + e.fillCount;
        float* right = e.frameRight + e.fillCount;
        for (std::size_t i = 0; i < n; ++i) {
            left[i] = float(frames[2 * i]);
            right[i] = float(frames[2 * i + 1]);
        }
        e.fillCount += std::uint32_t(n);
        frames += 2 * n;
        count -= n;
        if (e.fillCount == frameLength) runBlock(e);
    }
}

void finish(SpectralEngine& e)
{
    const std::uint32_t f = e.fillCount;
    for (std::uint32_t p = f; p < frameLength; ++p) {
        e.frameLeft[p] = 0;
        e.frameRight[p] = 0;
    }
    for (int i = 0; i < 3; ++i) {
        analyseFrame(e);
        emitFrames(e, hop);
        advanceFrame(e, true);
    }
    if (f > carried) {
        analyseFrame(e);
        emitFrames(e, int(f - carried));
    }
}

void prepare(std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings)
{
    prepare(engine, sampleRate, sink, settings);
}

void consumeFrames(const double* frames, std::size_t count) { consumeFrames(engine, frames, count); }

void finish() { finish(engine); }

// Every frame consumed is held until its block is computed; nothing can be handed over early.
void drain() {}

}  // namespace

const RemoverEngine spectralEngine = {prepare, consumeFrame, drain, finish, consumeFrames};

SpectralEngine* createSpectralEngine() { return new (std::nothrow) SpectralEngine(); }

void destroySpectralEngine(SpectralEngine* e) { delete e; }

void spectralPrepare(SpectralEngine& e, std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings)
{
    prepare(e, sampleRate, sink, settings);
}

void spectralConsumeFrames(SpectralEngine& e, const double* frames, std::size_t count)
{
    consumeFrames(e, frames, count);
}

void spectralFinish(SpectralEngine& e) { finish(e); }
