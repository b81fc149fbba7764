/*
 * Computes the classic remover one frame at a time in doubles, as the reference for the faster
 * paths and as the fallback when dispatch has none. setupClassicLanes comes first; after it the
 * lanes are only read, and all state that lasts between frames is in the caller's ClassicHistory.
 * A frame passes through the four filter sections and then the remix, either in one call or in two
 * with the bands kept in a buffer between them.
 */
#include "kernels/classic_block.h"

#include <cmath>

#include "classic/classic_formulas.h"

void setupClassicLanes(ClassicLanes& lanes, const BiquadCoeffs& low, const BiquadCoeffs& high,
                       const float mix[2][2], float linearGain)
{
    // The lane order used throughout: low left, low right, high left, high right. Only the
    // pointers are kept.
    const BiquadCoeffs* sections[4] = {&low, &low, &high, &high};
    for (int k = 0; k < 4; ++k) lanes.section[k] = sections[k];
    lanes.pairForm = setSectionPair(lanes.pair, low, high);
    for (int o = 0; o < 2; ++o) {
        for (int i = 0; i < 2; ++i) lanes.mix[o][i] = mix[o][i];
        // Lanes 2 and 3 repeat 0 and 1, so four lanes hold the left and right outputs of two
        // frames.
        lanes.weightLeft[o] = lanes.weightLeft[o + 2] = mix[o][0];
        lanes.weightRight[o] = lanes.weightRight[o + 2] = mix[o][1];
    }
    lanes.linearGain = linearGain;
    lanes.gain = linearGain;
    lanes.unitMix = linearGain == 1;
    // Exact comparisons on purpose: weights of 1 and -1 keep the flag, a single 0.5 clears it.
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i) lanes.unitMix = lanes.unitMix && (mix[o][i] == 0 || std::fabs(mix[o][i]) == 1);
}

double middleBandPlain(double input, double low, double high) { return middleBand(input, low, high); }

double remixedSamplePlain(const ClassicLanes& lanes, int channel, double midLeft, double midRight, double low,
                          double high)
{
    return remixedSample(lanes.mix[channel][0], lanes.mix[channel][1], lanes.linearGain, midLeft, midRight, low,
                         high);
}

namespace {

// The reference: the four steps, the middle bands and the outputs exactly as the formulas read.
struct PlainFrame {
    double band[4];
    double mid[2];
    double out[2];
};

PlainFrame plainSections(const ClassicLanes& lanes, ClassicHistory& h, double left, double right)
{
    PlainFrame f;
    const double x[4] = {left, right, left, right};
    for (int k = 0; k < 4; ++k) {
        // The history is stored by field across the lanes, so each lane is gathered for the step
        // and written back afterwards; without the write-back the next frame would filter from old
        // values.
        BiquadHistory s{h.x1[k], h.x2[k], h.y1[k], h.y2[k]};
        f.band[k] = biquadStep(*lanes.section[k], s, x[k]);
        h.x1[k] = s.x1;
        h.x2[k] = s.x2;
        h.y1[k] = s.y1;
        h.y2[k] = s.y2;
    }
    return f;
}

void plainRemix(const ClassicLanes& lanes, double left, double right, PlainFrame& f)
{
    // Takes the unfiltered input along with both bands of the same side, 0 and 2 for left, 1 and 3
    // for right.
    f.mid[0] = middleBand(left, f.band[0], f.band[2]);
    f.mid[1] = middleBand(right, f.band[1], f.band[3]);
    for (int o = 0; o < 2; ++o)
        f.out[o] = remixedSample(lanes.mix[o][0], lanes.mix[o][1], lanes.linearGain, f.mid[0], f.mid[1],
                                 f.band[o], f.band[2 + o]);
}

}  // namespace

// The history carries over, so consecutive blocks must be passed in order with the same history.
void classicFramesPlain(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                        std::size_t frames)
{
    for (std::size_t n = 0; n < frames; ++n) {
        PlainFrame f = plainSections(lanes, history, input[2 * n], input[2 * n + 1]);
        plainRemix(lanes, input[2 * n], input[2 * n + 1], f);
        output[2 * n] = f.out[0];
        output[2 * n + 1] = f.out[1];
    }
}

// Writes four bands per frame in lane order, the layout classicRemixPlain reads.
void classicSectionsPlain(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                          std::size_t frames)
{
    for (std::size_t n = 0; n < frames; ++n) {
        PlainFrame f = plainSections(lanes, history, input[2 * n], input[2 * n + 1]);
        for (int k = 0; k < 4; ++k) bands[4 * n + k] = f.band[k];
    }
}

// Needs no history: the result depends only on the lanes and on the input and bands of the same
// frame.
void classicRemixPlain(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                       double* output, std::size_t frames)
{
    for (std::size_t n = 0; n < frames; ++n) {
        PlainFrame f;
        for (int k = 0; k < 4; ++k) f.band[k] = bands[4 * n + k];
        plainRemix(lanes, input[2 * n], input[2 * n + 1], f);
        for (int i = 0; i < 2; ++i) {
            middle[2 * n + i] = f.mid[i];
            output[2 * n + i] = f.out[i];
        }
    }
}
