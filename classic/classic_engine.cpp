#include "classic/classic_engine.h"

#include <cmath>
#include <cstring>
#include <new>

#include "classic/classic_formulas.h"
#include "core/biquad.h"
#include "core/extended.h"
#include "kernels/dispatch.h"

namespace {

// The fast paths gather this many frames and compute them as one block.
constexpr std::size_t blockFrames = classicBlockFrames;
// Whole blocks of a piece are computed in one call, up to this many frames.
constexpr std::size_t resultFrames = 4 * blockFrames;

}  // namespace

struct ClassicEngine {
    BiquadCoeffs lowPass, highPass;
    BiquadHistory lowLeft, lowRight, highLeft, highRight;
    float mix[2][2];
    float linearGain;
    FrameSink* sink;
    // The fast paths: the same sections and mix as lanes, their four histories, and the
    // frames consumed but not yet computed and handed over.
    KernelPath path;
    ClassicLanes lanes;
    ClassicHistory history;
    std::size_t pendingFrames;
    double pending[2 * blockFrames];
    double results[2 * resultFrames];
};

namespace {

// The two programs' engine: one per process, set up by prepare for each run.
ClassicEngine engine;

void buildMix(ClassicEngine& e, float invert, float pan)
{
    float position = float(((Extended)pan + 100) / 2);
    if (position <= 50) {
        float ratio = float((Extended)position / (100 - (Extended)position));
        e.mix[0][0] = 1;
        e.mix[0][1] = -ratio;
        e.mix[1][0] = 1;
        e.mix[1][1] = -ratio;
    } else {
        float ratio = float((100 - (Extended)position) / position);
        e.mix[0][0] = -ratio;
        e.mix[0][1] = 1;
        e.mix[1][0] = -ratio;
        e.mix[1][1] = 1;
    }
    // Only exactly 0 mirrors one row; 1 and every other value keep the matrix as built.
    if (invert == 0) {
        int row = position <= 50 ? 1 : 0;
        e.mix[row][0] = -e.mix[row][0];
        e.mix[row][1] = -e.mix[row][1];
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
    e.lowLeft = e.lowRight = e.highLeft = e.highRight = BiquadHistory{};

    e.linearGain = float(std::pow(10.0, double((Extended)settings.gain / 20)));
    buildMix(e, settings.invert, settings.pan);

    e.path = fastestKernelPath();
    e.pendingFrames = 0;
    e.history = ClassicHistory{};
    if (e.path != KernelPath::plain) setupClassicLanes(e.lanes, e.lowPass, e.highPass, e.mix, e.linearGain);
}

// The reference form: one frame computed and handed over at once.
__attribute__((noinline)) void consumeFramePlain(ClassicEngine& e, double left, double right)
{
    double lowL = biquadStep(e.lowPass, e.lowLeft, left);
    double lowR = biquadStep(e.lowPass, e.lowRight, right);
    double highL = biquadStep(e.highPass, e.highLeft, left);
    double highR = biquadStep(e.highPass, e.highRight, right);
    double midL = middleBand(left, lowL, highL);
    double midR = middleBand(right, lowR, highR);
    double outL = remixedSample(e.mix[0][0], e.mix[0][1], e.linearGain, midL, midR, lowL, highL);
    double outR = remixedSample(e.mix[1][0], e.mix[1][1], e.linearGain, midL, midR, lowR, highR);
    const double frame[2] = {outL, outR};
    e.sink->writeFrames(e.sink->context, frame, 1);
}

// The fast paths gather the frame; a full block, drain or finish computes and hands over
// what is gathered, so the output never lacks a consumed frame when the front end looks.
void consumeFrame(double left, double right)
{
    ClassicEngine& e = engine;
    if (e.path == KernelPath::plain) return consumeFramePlain(e, left, right);
    e.pending[2 * e.pendingFrames] = left;
    e.pending[2 * e.pendingFrames + 1] = right;
    if (++e.pendingFrames == blockFrames) writePending(e);
}

// The same as consumeFrame on each frame in turn; whole blocks go to the kernel from frames.
inline void consumeFrames(ClassicEngine& e, const double* frames, std::size_t count)
{
    if (e.path == KernelPath::plain) {
        for (std::size_t i = 0; i < count; ++i) consumeFramePlain(e, frames[2 * i], frames[2 * i + 1]);
        return;
    }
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
