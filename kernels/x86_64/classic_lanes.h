#pragma once

// The vector form of the classic remover's block, for one instruction set I (see
// kernels/x86_64/lanes.h). Included by the translation unit of each vector path; internal linkage.
//
// A block runs in two passes: the four sections over all its frames (a recursion, run by the
// x87 loop of classicSectionBands), then the middle bands and outputs two frames at a time in
// vector lanes. Each of those values is certified lane by lane: the double-double value of
// its exact expression and a bound on how far the x87 evaluation can lie from it must fall
// inside one double rounding cell, or the x87 evaluation must be exact at every step. Values
// that fail are formed in long double at once (they are rare, and nothing later depends on
// them), except where all inputs are zeros: there every operation is exact in either
// precision, so the plain double evaluation gives the x87 result with its sign.

#include <cstddef>
#include <cstdint>

#include "kernels/x86_64/classic_paths.h"
#include "kernels/x86_64/lanes.h"

namespace {

template <class I>
struct ClassicKernel {
    using X = lanes::Exact<I>;
    using V = typename I::V;
    using Num = typename X::Num;

    // ---------------------------------------------------------------------------------------
    // Middle bands and outputs.

    struct RemixConstants {
        Num weightLeft, weightRight, gain;
        V absGain, tiny;
    };

    static RemixConstants remixConstants(const ClassicLanes& lanes)
    {
        RemixConstants k;
        k.weightLeft = X::num(I::load(lanes.weightLeft));
        k.weightRight = X::num(I::load(lanes.weightRight));
        k.gain = X::num(I::set1(lanes.gain));
        k.absGain = I::abs(k.gain.v);
        k.tiny = I::set1(lanes::tinyMagnitude);
        return k;
    }

    __attribute__((noinline, cold)) static V middleFallback(int certifiedLanes, int countedLanes, V mid, V in, V low,
                                                            V high, ClassicStats* stats)
    {
        alignas(32) double mv[4], iv[4], lv[4], hv[4];
        I::store(mv, mid);
        I::store(iv, in);
        I::store(lv, low);
        I::store(hv, high);
        for (int k = 0; k < 4; ++k) {
            if (certifiedLanes >> k & 1) continue;
            bool zero = iv[k] == 0 && lv[k] == 0 && hv[k] == 0;
            mv[k] = zero ? (iv[k] - lv[k]) - hv[k] : middleBandPlain(iv[k], lv[k], hv[k]);
            if (stats && (countedLanes >> k & 1)) {
                ++stats->middlePlain;
                if (zero) ++stats->middleZero;
            }
        }
        return I::load(mv);
    }

    __attribute__((noinline, cold)) static V outputFallback(const ClassicLanes& lanes, int certifiedLanes,
                                                            int countedLanes, V out, V midL, V midR, V low, V high,
                                                            ClassicStats* stats)
    {
        alignas(32) double ov[4], ml[4], mr[4], lv[4], hv[4];
        I::store(ov, out);
        I::store(ml, midL);
        I::store(mr, midR);
        I::store(lv, low);
        I::store(hv, high);
        for (int k = 0; k < 4; ++k) {
            if (certifiedLanes >> k & 1) continue;
            bool zero = ml[k] == 0 && mr[k] == 0 && lv[k] == 0 && hv[k] == 0;
            ov[k] = zero ? (((lanes.weightLeft[k] * ml[k] + lanes.weightRight[k] * mr[k]) * lanes.gain) + lv[k]) +
                               hv[k]
                         : remixedSamplePlain(lanes, k & 1, ml[k], mr[k], lv[k], hv[k]);
            if (stats && (countedLanes >> k & 1)) {
                ++stats->outputPlain;
                if (zero) ++stats->outputZero;
            }
        }
        return I::load(ov);
    }

    // Middle bands and outputs of two frames: in = (left, right) of both, y0 and y1 their
    // bands as sections() gives them. countedLanes marks the lanes that the stats count.
    template <bool unitMix>
    static void remix(const ClassicLanes& lanes, const RemixConstants& k, V in, V y0, V y1, double* middle,
                      double* out, int countedLanes, ClassicStats* stats)
    {
        V low = I::lowPairs(y0, y1);
        V high = I::highPairs(y0, y1);
        V alow = I::abs(low), ahigh = I::abs(high);
        V outer = I::min(alow, ahigh);
        V outerSum = I::add(alow, ahigh);

        // mid = (in - low) - high: two x87 roundings, of in - low and of the result. Mostly
        // the three values lie within a factor 1024 and both are exact (X::exactSums, with
        // |in| + |low| + |high| bounding every partial sum); the interval test takes the rest.
        V e1, e2, r;
        V s1 = X::twoDiff(in, low, e1);
        V s2 = X::twoDiff(s1, high, e2);
        V mid = X::roundPair(s2, I::add(e1, e2), r);
        V ain = I::abs(in);
        int ok = X::exactSums(I::add(ain, outerSum), I::min(ain, outer));
        if (__builtin_expect(ok != 15, 0)) {
            V am = I::abs(mid);
            ok |= X::certified(r, am, I::add(I::add(I::abs(s1), k.tiny), am));
            if (ok != 15) mid = middleFallback(ok, countedLanes, mid, in, low, high, stats);
        }
        if (middle) I::store(middle, mid);

        // out = (((wL * midL + wR * midR) * gain) + low) + high.
        V midL = I::evenLanes(mid);
        V midR = I::oddLanes(mid);
        V o;
        if constexpr (unitMix) {
            // Weights of magnitude 0 or 1 and a gain of 1: the products are exact, in x87 too,
            // which leaves three roundings, of the sum of the weighted bands and of the two
            // sums after it; again mostly exact, with |midL| + |midR| + |low| + |high| bounding
            // the partial sums.
            V ce, ee, fe;
            V ch = X::twoSum(I::mul(k.weightLeft.v, midL), I::mul(k.weightRight.v, midR), ce);
            V eh = X::twoSum(ch, low, ee);
            V fh = X::twoSum(eh, high, fe);
            o = X::roundPair(fh, I::add(I::add(ce, ee), fe), r);
            V aml = I::abs(midL), amr = I::abs(midR);
            ok = X::exactSums(I::add(I::add(aml, amr), outerSum), I::min(I::min(aml, amr), outer));
            if (__builtin_expect(ok != 15, 0)) {
                V ao = I::abs(o);
                ok |= X::certified(r, ao, I::add(I::add(I::abs(ch), I::abs(eh)), I::add(ao, k.tiny)));
            }
        } else {
            // x87 roundings of the two products, their sum, its product by the gain (these
            // three weigh |gain| in the result) and the two sums after it.
            Num nl = X::num(midL);
            Num nr = X::num(midR);
            V al, bl, ce, de, ee, fe;
            V ah = X::twoProduct(k.weightLeft, nl, al);
            V bh = X::twoProduct(k.weightRight, nr, bl);
            V ch = X::twoSum(ah, bh, ce);
            V cl = I::add(I::add(al, bl), ce);
            V dh = X::twoProduct(X::num(ch), k.gain, de);
            V dl = I::mulAdd(cl, k.gain.v, de);
            V eh = X::twoSum(dh, low, ee);
            V el = I::add(dl, ee);
            V fh = X::twoSum(eh, high, fe);
            o = X::roundPair(fh, I::add(el, fe), r);
            V ao = I::abs(o);
            V m = I::mulAdd(I::add(I::add(I::abs(ah), I::abs(bh)), I::abs(ch)), k.absGain,
                          I::add(I::add(I::abs(dh), I::abs(eh)), I::add(ao, k.tiny)));
            ok = X::certified(r, ao, m);
        }
        if (__builtin_expect(ok != 15, 0))
            o = outputFallback(lanes, ok, countedLanes, o, midL, midR, low, high, stats);
        I::store(out, o);
    }

    template <bool unitMix>
    static void remixPass(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                          double* output, std::size_t count, ClassicStats* stats)
    {
        const RemixConstants k = remixConstants(lanes);
        std::size_t n = 0;
        for (; n + 2 <= count; n += 2)
            remix<unitMix>(lanes, k, I::load(input + 2 * n), I::load(bands + 4 * n), I::load(bands + 4 * n + 4),
                           middle ? middle + 2 * n : nullptr, output + 2 * n, 15, stats);
        if (n < count) {
            // The last frame of an odd count stands in for its own partner.
            alignas(32) double mid[4], out[4];
            V y = I::load(bands + 4 * n);
            remix<unitMix>(lanes, k, I::loadPairTwice(input + 2 * n), y, y, mid, out, 3, stats);
            for (int i = 0; i < 2; ++i) {
                if (middle) middle[2 * n + i] = mid[i];
                output[2 * n + i] = out[i];
            }
        }
        if (stats) {
            stats->middleValues += 2 * count;
            stats->outputValues += 2 * count;
        }
    }

    static void runRemix(const ClassicLanes& lanes, const double* input, const double* bands, double* middle,
                         double* output, std::size_t count, ClassicStats* stats)
    {
        if (lanes.unitMix) remixPass<true>(lanes, input, bands, middle, output, count, stats);
        else remixPass<false>(lanes, input, bands, middle, output, count, stats);
    }

    // ---------------------------------------------------------------------------------------

    static void frames(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                       std::size_t count, ClassicStats* stats)
    {
        alignas(32) double bands[4 * (classicBlockFrames + 2)];
        for (std::size_t done = 0; done < count; done += classicBlockFrames) {
            std::size_t n = count - done < classicBlockFrames ? count - done : classicBlockFrames;
            if (classicRepeatingBlock(lanes, history, input + 2 * done, output + 2 * done, n, stats)) continue;
            classicSectionBands(lanes, history, input + 2 * done, bands, n);
            runRemix(lanes, input + 2 * done, bands + 8, nullptr, output + 2 * done, n, stats);
        }
    }
};

}  // namespace
