#include "classic/classic_engine.h"

#include <cmath>
#include <cstdio>

#include "core/biquad.h"
#include "core/sample_codec.h"

namespace {

struct ClassicEngine {
    BiquadCoeffs lowPass, highPass;
    BiquadHistory lowLeft, lowRight, highLeft, highRight;
    float mix[2][2];
    float linearGain;
    OutputStream* output;
    WaveFormat format;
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
}

void consumeFrame(double left, double right)
{
    ClassicEngine& e = engine;
    double lowL = biquadStep(e.lowPass, e.lowLeft, left);
    double lowR = biquadStep(e.lowPass, e.lowRight, right);
    double highL = biquadStep(e.highPass, e.highLeft, left);
    double highR = biquadStep(e.highPass, e.highRight, right);
    double midL = double(((long double)left - lowL) - highL);
    double midR = double(((long double)right - lowR) - highR);
    double outL = double((((long double)e.mix[0][0] * midL + (long double)e.mix[0][1] * midR) *
                          e.linearGain + lowL) + highL);
    double outR = double((((long double)e.mix[1][0] * midL + (long double)e.mix[1][1] * midR) *
                          e.linearGain + lowR) + highR);
    writeSample(outL, e.format.bitsPerSample, e.format.formatTag, *e.output);
    writeSample(outR, e.format.bitsPerSample, e.format.formatTag, *e.output);
}

void finish() {}

}  // namespace

const RemoverEngine classicEngine = {prepare, consumeFrame, finish};
