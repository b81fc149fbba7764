#include "classic/classic_engine.h"

#include <cmath>
#include <cstdio>

#include "classic/classic_fast.h"
#include "classic/classic_formulas.h"
#include "core/biquad.h"
#include "core/fast_paths.h"
#include "core/sample_codec.h"

namespace {

// The vector paths gather this many frames and compute them as one block.
constexpr std::size_t blockFrames = classicBlockFrames;

struct ClassicEngine {
    BiquadCoeffs lowPass, highPass;
    BiquadHistory lowLeft, lowRight, highLeft, highRight;
    float mix[2][2];
    float linearGain;
    OutputStream* output;
    WaveFormat format;
    // The vector paths: the same sections and mix as lanes, their four histories, and the
    // frames consumed but not yet computed and written.
    VectorPath path;
    SampleEncoding encoding;
    ClassicLanes lanes;
    ClassicHistory history;
    std::size_t pendingFrames;
    double pending[2 * blockFrames];
    double results[2 * blockFrames];
};

ClassicEngine engine;

void buildMix(ClassicEngine& e, float invert, float pan)
{
    float position = float(((long double)pan + 100) / 2);
    if (position <= 50) {
        float ratio = float((long double)position / (100 - (long double)position));
        e.mix[0][0] = 1;
        e.mix[0][1] = -ratio;
        e.mix[1][0] = 1;
        e.mix[1][1] = -ratio;
    } else {
        float ratio = float((100 - (long double)position) / position);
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

template <SampleEncoding E>
void writeResults(const double* values, std::size_t count, OutputStream& out)
{
    constexpr std::size_t n = sampleBytes(E);
    if constexpr (n == 0) {
        (void)values;
        (void)count;
        (void)out;
    } else {
        encodeSamples<E>(values, count, outputSpace(out, n * count));
        commitOutput(out, n * count);
    }
}

// Computes and writes the frames gathered so far, in order, left sample first.
void writePending(ClassicEngine& e)
{
    const std::size_t frames = e.pendingFrames;
    if (frames == 0) return;
    e.pendingFrames = 0;
    classicFrames(e.path, e.lanes, e.history, e.pending, e.results, frames, nullptr);
    const std::size_t count = 2 * frames;
    switch (e.encoding) {
    case SampleEncoding::pcm8: writeResults<SampleEncoding::pcm8>(e.results, count, *e.output); break;
    case SampleEncoding::pcm16: writeResults<SampleEncoding::pcm16>(e.results, count, *e.output); break;
    case SampleEncoding::pcm24: writeResults<SampleEncoding::pcm24>(e.results, count, *e.output); break;
    case SampleEncoding::pcm32: writeResults<SampleEncoding::pcm32>(e.results, count, *e.output); break;
    case SampleEncoding::float32: writeResults<SampleEncoding::float32>(e.results, count, *e.output); break;
    case SampleEncoding::none: break;
    }
}

void writePendingOf(OutputStream& out)
{
    if (&out == engine.output) writePending(engine);
}

void prepare(const WaveFormat& format, OutputStream& output, const RunSettings& settings)
{
    ClassicEngine& e = engine;
    float rate = float(format.sampleRate);
    e.lowPass = designLowPass(rate, settings.lowpass);
    e.highPass = designHighPass(rate, settings.highpass);
    e.output = &output;
    e.format = format;
    e.lowLeft = e.lowRight = e.highLeft = e.highRight = BiquadHistory{};

    std::printf("(i)Invert: ");
    std::printf(settings.invert == 1 ? "On" : "Off");
    std::printf(" Vocal Pan: ");
    std::printf("%.1f", double(settings.pan));
    std::printf(" Gain: %.1f dB\n", double(settings.gain));

    e.linearGain = float(std::pow(10.0, double((long double)settings.gain / 20)));
    buildMix(e, settings.invert, settings.pan);

    e.path = fastestVectorPath();
    e.encoding = sampleEncoding(format.bitsPerSample, format.formatTag);
    e.pendingFrames = 0;
    e.history = ClassicHistory{};
    if (e.path != VectorPath::plain) {
        setupClassicLanes(e.lanes, e.lowPass, e.highPass, e.mix, e.linearGain);
        output.writePending = writePendingOf;
    }
}

// The reference form: one frame computed and written at once.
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
    writeSample(outL, e.format.bitsPerSample, e.format.formatTag, *e.output);
    writeSample(outR, e.format.bitsPerSample, e.format.formatTag, *e.output);
}

// The vector paths gather the frame; a full block, a flush of the output (and with it every
// size patch and close) or finish computes and writes what is gathered, so the file never
// lacks a frame that was handed over when anyone can look at it.
void consumeFrame(double left, double right)
{
    ClassicEngine& e = engine;
    if (e.path == VectorPath::plain) return consumeFramePlain(e, left, right);
    e.pending[2 * e.pendingFrames] = left;
    e.pending[2 * e.pendingFrames + 1] = right;
    if (++e.pendingFrames == blockFrames) writePending(e);
}

void finish() { writePending(engine); }

}  // namespace

const RemoverEngine classicEngine = {prepare, consumeFrame, finish};
