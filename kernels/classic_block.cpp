/*
 * Splits stereo frames into a low and a high band per channel, derives each channel's middle band
 * and mixes the two middles into both outputs. setupClassicLanes comes first and fills the
 * settings that every call reads. The frame calls then work on a local copy of those settings and
 * of the filter histories. One call does the whole frame, and two others do the filtering and the
 * remix separately, with the bands passed between them in a buffer.
 */
#include "kernels/classic_block.h"

#include <cmath>

#include "classic/classic_formulas.h"

// The designs are kept by address, not copied, so low and high must outlive lanes and stay where
// they are.
void setupClassicLanes(ClassicLanes& lanes, const BiquadCoeffs& low, const BiquadCoeffs& high,
                       const float mix[2][2], float linearGain)
{
    lanes.low = &low;
    lanes.high = &high;
    lanes.pairForm = setSectionPair(lanes.pair, low, high);
    for (int o = 0; o < 2; ++o) {
        for (int i = 0; i < 2; ++i) lanes.mix[o][i] = mix[o][i];
        // Weights are repeated for lanes 2 and 3: a mix of {{1, -1}, {-1, 1}} gives weightLeft 1,
        // -1, 1, -1 and weightRight -1, 1, -1, 1.
        lanes.weightLeft[o] = lanes.weightLeft[o + 2] = mix[o][0];
        lanes.weightRight[o] = lanes.weightRight[o + 2] = mix[o][1];
    }
    lanes.linearGain = linearGain;
    lanes.gain = linearGain;
    // Holds only at gain 1 with every weight 0, 1 or -1; a single weight of 0.5 clears it.
    lanes.unitMix = linearGain == 1;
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
    // Lane order throughout: low left, low right, high left, high right.
    double band[4];
    double mid[2];
    double out[2];
};

// What a plain call reads, copied in once: the designs, the mix, the gain, and the histories
// as the sections' own records. As the call's own copies they stay put while the outputs are
// stored, which saves reloading them at every frame.
struct PlainBlock {
    BiquadCoeffs low, high;
    float mix[2][2];
    float linearGain;
    BiquadHistory lane[4];
};

PlainBlock loadBlock(const ClassicLanes& lanes, const ClassicHistory& h)
{
    PlainBlock p;
    p.low = *lanes.low;
    p.high = *lanes.high;
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i) p.mix[o][i] = lanes.mix[o][i];
    p.linearGain = lanes.linearGain;
    for (int k = 0; k < 4; ++k) p.lane[k] = {h.x1[k], h.x2[k], h.y1[k], h.y2[k]};
    return p;
}

// Without this copy back the next block would filter from stale histories, since the steps change
// only the local lanes.
void storeHistories(const PlainBlock& p, ClassicHistory& h)
{
    for (int k = 0; k < 4; ++k) {
        h.x1[k] = p.lane[k].x1;
        h.x2[k] = p.lane[k].x2;
        h.y1[k] = p.lane[k].y1;
        h.y2[k] = p.lane[k].y2;
    }
}

inline void plainSections(PlainBlock& p, double left, double right, PlainFrame& f)
{
    f.band[0] = biquadStep(p.low, p.lane[0], left);
    f.band[1] = biquadStep(p.low, p.lane[1], right);
    f.band[2] = biquadStep(p.high, p.lane[2], left);
    f.band[3] = biquadStep(p.high, p.lane[3], right);
}

inline void plainRemix(const PlainBlock& p, double left, double right, PlainFrame& f)
{
    f.mid[0] = middleBand(left, f.band[0], f.band[2]);
    f.mid[1] = middleBand(right, f.band[1], f.band[3]);
    // Each output mixes both middles but takes the low and high band of its own channel: output 1
    // uses bands 1 and 3.
    for (int o = 0; o < 2; ++o)
        f.out[o] = remixedSample(p.mix[o][0], p.mix[o][1], p.linearGain, f.mid[0], f.mid[1], f.band[o],
                                 f.band[2 + o]);
}

}  // namespace

// Consecutive calls with the same history continue one signal. A frame's outputs are stored after
// its inputs are last read.
void classicFramesPlain(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                        std::size_t frames)
{
    PlainBlock p = loadBlock(lanes, history);
    for (std::size_t n = 0; n < frames; ++n) {
        PlainFrame f;
        plainSections(p, input[2 * n], input[2 * n + 1], f);
        plainRemix(p, input[2 * n], input[2 * n + 1], f);
        output[2 * n] = f.out[0];
        output[2 * n + 1] = f.out[1];
    }
    storeHistories(p, history);
}

void classicSectionsPlain(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                          std::size_t frames)
{
    PlainBlock p = loadBlock(lanes, history);
    for (std::size_t n = 0; n < frames; ++n) {
        PlainFrame f;
        plainSections(p, input[2 * n], input[2 * n + 1], f);
        // Four values per frame: frame 3 fills bands[12] to bands[15].
        for (int k = 0; k < 4; ++k) bands[4 * n + k] = f.band[k];
    }
    storeHistories(p, history);
}

// Expects bands as classicSectionsPlain lays them out, for the same input frames.
void classicRemixPlain(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                       double* output, std::size_t frames)
{
    // The remix reads no history, so a default one merely completes the record and nothing is
    // stored back.
    const ClassicHistory none;
    const PlainBlock p = loadBlock(lanes, none);
    for (std::size_t n = 0; n < frames; ++n) {
        PlainFrame f;
        for (int k = 0; k < 4; ++k) f.band[k] = bands[4 * n + k];
        plainRemix(p, input[2 * n], input[2 * n + 1], f);
        for (int i = 0; i < 2; ++i) {
            middle[2 * n + i] = f.mid[i];
            output[2 * n + i] = f.out[i];
        }
    }
}
