#include "classic/classic_engine.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/biquad.h"
#include "core/extended.h"
#include "kernels/dispatch.h"

namespace {

// The frames are gathered and computed this many at a time, by whichever path runs.
constexpr std::size_t blockFrames = classicBlockFrames;
// Whole blocks of a piece are computed in one call, up to this many frames.
constexpr std::size_t resultFrames = 4 * blockFrames;

}  // namespace

// The sections' designs, the mix and the gain live in the lanes (which point at the designs
// here), the sections' state in the history.
struct ClassicEngine {
    BiquadCoeffs lowPass, highPass;
    FrameSink* sink;
    KernelPath path;
    ClassicLanes lanes;
    ClassicHistory history;
    // The frames consumed but not yet computed and handed over.
    std::size_t pendingFrames;
    double pending[2 * blockFrames];
    double results[2 * resultFrames];
};

namespace {

// The two programs' engine: one per process, set up by prepare for each run.
ClassicEngine engine;

void buildMix(float mix[2][2], float invert, float pan)
{
    float position = float(((Extended)pan + 100) / 2);
    if (position <= 50) {
        float ratio = float((Extended)position / (100 - (Extended)position));
        mix[0][0] = 1;
        mix[0][1] = -ratio;
        mix[1][0] = 1;
        mix[1][1] = -ratio;
    } else {
        float ratio = float((100 - (Extended)position) / position);
        mix[0][0] = -ratio;
        mix[0][1] = 1;
        mix[1][0] = -ratio;
        mix[1][1] = 1;
    }
    // Only exactly 0 mirrors one row; 1 and every other value keep the matrix as built.
    if (invert == 0) {
        int row = position <= 50 ? 1 : 0;
        mix[row][0] = -mix[row][0];
        mix[row][1] = -mix[row][1];
    }
}

// Computes and writes the frames gathered so far, in order, left sample first.
void writePending(ClassicEngine& e)
{
    const std::size_t frames = e.pendingFrames;
    if (frames == 0) return;
    e.pendingFrames = 0;
    classicFrames(e.path, e.lanes, e.history, e.pending, e.results, frames, nullptr);
    e.sink->writeFrames(e.sink->context, e.results, frames);
}

void prepare(ClassicEngine& e, std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings)
{
    float rate = float(sampleRate);
    e.lowPass = designLowPass(rate, settings.lowpass);
    e.highPass = designHighPass(rate, settings.highpass);
    e.sink = &sink;

    float linearGain = float(std::pow(10.0, double((Extended)settings.gain / 20)));
    float mix[2][2];
    buildMix(mix, settings.invert, settings.pan);

    e.path = fastestKernelPath();
    e.pendingFrames = 0;
    e.lanes = ClassicLanes{};
    e.history = ClassicHistory{};
    setupClassicLanes(e.lanes, e.lowPass, e.highPass, mix, linearGain);
}

// The frame is gathered; a full block, drain or finish computes and hands over what is
// gathered, so the output never lacks a consumed frame when the front end looks.
void consumeFrame(double left, double right)
{
    ClassicEngine& e = engine;
    e.pending[2 * e.pendingFrames] = left;
    e.pending[2 * e.pendingFrames + 1] = right;
    if (++e.pendingFrames == blockFrames) writePending(e);
}

// The same as consumeFrame on each frame in turn; whole blocks go to the kernel from frames.
inline void consumeFrames(ClassicEngine& e, const double* frames, std::size_t count)
{
    while (count != 0) {
        if (e.pendingFrames == 0 && count >= blockFrames) {
            std::size_t n = count < resultFrames ? count - count % blockFrames : resultFrames;
            classicFrames(e.path, e.lanes, e.history, frames, e.results, n, nullptr);
            e.sink->writeFrames(e.sink->context, e.results, n);
            frames += 2 * n;
            count -= n;
            continue;
        }
        std::size_t n = blockFrames - e.pendingFrames;
        if (count < n) n = count;
        std::memcpy(e.pending + 2 * e.pendingFrames, frames, 2 * n * sizeof(double));
        e.pendingFrames += n;
        frames += 2 * n;
        count -= n;
        if (e.pendingFrames == blockFrames) writePending(e);
    }
}

void prepare(std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings)
{
    prepare(engine, sampleRate, sink, settings);
}

void consumeFrames(const double* frames, std::size_t count) { consumeFrames(engine, frames, count); }

void drain() { writePending(engine); }

}  // namespace

const RemoverEngine classicEngine = {prepare, consumeFrame, drain, drain, consumeFrames};

ClassicEngine* createClassicEngine() { return new (std::nothrow) ClassicEngine(); }

void destroyClassicEngine(ClassicEngine* e) { delete e; }

void classicPrepare(ClassicEngine& e, std::uint32_t sampleRate, FrameSink& sink, const RunSettings& settings)
{
    prepare(e, sampleRate, sink, settings);
}

void classicConsumeFrames(ClassicEngine& e, const double* frames, std::size_t count)
{
    consumeFrames(e, frames, count);
}

void classicFinish(ClassicEngine& e) { writePending(e); }
