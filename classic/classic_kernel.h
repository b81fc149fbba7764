#pragma once

// The vector form of the classic remover's block, for one instruction set I (see
// core/exact_lanes.h). Included by the translation unit of each vector path; internal linkage.
//
// Every stored value (the four band values, the two middle bands, the two outputs) is
// certified lane by lane: the double-double value of its exact expression and a bound on how
// far the x87 evaluation can lie from it must fall inside one double rounding cell, or the
// x87 evaluation must be exact at every step. Values that fail are formed in long double,
// except where all inputs are zeros: there every operation is exact in either precision, so
// the plain double evaluation gives the x87 result with its sign.
//
// A block runs in two passes: the four sections over all its frames (a recursion; the values
// they cannot certify are checked in long double after each pass of passFrames frames, see
// sectionsPass), then the middle bands and outputs two frames at a time (failures go to the
// long double form at once: they are rare, and nothing later depends on them).

#include <cstddef>
#include <cstdint>

#include "classic/classic_fast.h"
#include "core/exact_lanes.h"

namespace {

template <class I>
struct ClassicKernel {
    using X = lanes::Exact<I>;
    using V = typename I::V;
    using Num = typename X::Num;
    using Coef = typename X::Coef;

    // Frames per pass of the sections; a value found wrong after a pass costs a sweep over the
    // rest of its pass.
    static constexpr std::size_t passFrames = 32;

    // ---------------------------------------------------------------------------------------
    // The four sections.
    //
    // The exact value of a section's output is E_n = F_n + q3 y_{n-1} + q4 y_{n-2} (q3 and q4
    // with their signs turned), where F_n is the part of the inputs and y are the stored
    // outputs. To keep the recursion short, a shadow S_n runs on plain double arithmetic
    // beside the stored values: S_n = (F_n + q4 S_{n-2}) + q3 S_{n-1}, one product and one sum
    // from S_{n-1} to S_n. Every rounding of that shadow is recovered exactly (error-free
    // transformations), and the stored y = S + c differs from it by a correction c that enters
    // the next two frames as q3 c and q4 c. So E_n = S_n + lo_n exactly up to the small
    // roundings of lo_n itself, which the bound covers.

    struct SectionConstants {
        Coef q0, q1, q2, q3, q4;
        V twice;        // per lane +2 or -2 for the factored input part (x + twice x1 + x2) q0
        V w0, w1, w2;   // |q0|, |q1|, |q2|
        V w3, w4;       // 2|q3|, |q4|: weights of |y1| and |y2| in the bound
        V wc3, wc4;     // 2^16 |q3|, 2^16 |q4|: the corrections' share of the bound
        V tiny;
    };

    struct SectionState {
        Num x1, x2;    // the inputs of the last two frames
        V ax1, ax2;    // their magnitudes
        Num s1, s2;    // the shadow of the last two frames
        V y1, y2;      // the stored outputs of the last two frames
        V c1, c2;      // y - s of the last two frames
    };

    static SectionConstants sectionConstants(const ClassicLanes& lanes)
    {
        SectionConstants k;
        k.q0 = X::coef(lanes.quotientHi[0], lanes.quotientLo[0]);
        k.q1 = X::coef(lanes.quotientHi[1], lanes.quotientLo[1]);
        k.q2 = X::coef(lanes.quotientHi[2], lanes.quotientLo[2]);
        k.q3 = X::coef(lanes.quotientHi[3], lanes.quotientLo[3]);
        k.q4 = X::coef(lanes.quotientHi[4], lanes.quotientLo[4]);
        k.twice = I::load(lanes.twice);
        k.w0 = I::abs(k.q0.hi);
        k.w1 = I::abs(k.q1.hi);
        k.w2 = I::abs(k.q2.hi);
        k.w3 = I::add(I::abs(k.q3.hi), I::abs(k.q3.hi));
        k.w4 = I::abs(k.q4.hi);
        k.wc3 = I::mul(I::abs(k.q3.hi), I::set1(0x1p16));
        k.wc4 = I::mul(I::abs(k.q4.hi), I::set1(0x1p16));
        k.tiny = I::set1(lanes::tinyMagnitude);
        return k;
    }

    // The shadow starts on the stored values, with no correction.
    static SectionState loadState(const ClassicHistory& h)
    {
        SectionState s;
        s.x1 = X::num(I::load(h.x1));
        s.x2 = X::num(I::load(h.x2));
        s.ax1 = I::abs(s.x1.v);
        s.ax2 = I::abs(s.x2.v);
        s.y1 = I::load(h.y1);
        s.y2 = I::load(h.y2);
        s.s1 = X::num(s.y1);
        s.s2 = X::num(s.y2);
        s.c1 = I::set1(0);
        s.c2 = I::set1(0);
        return s;
    }

    static void storeState(ClassicHistory& h, const SectionState& s)
    {
        I::store(h.x1, s.x1.v);
        I::store(h.x2, s.x2.v);
        I::store(h.y1, s.y1);
        I::store(h.y2, s.y2);
    }

    // The four sections on the frame x = (left, right, left, right); returns (lowL, lowR,
    // highL, highR) and in certifiedLanes the lanes whose values are certain. factored:
    // integer inputs and q1 = twice q0, q2 = q0, so that the input part is q0 (x + twice x1
    // + x2) with an exact sum in brackets.
    template <bool factored>
    static V sections(const SectionConstants& k, SectionState& st, V x, int& certifiedLanes)
    {
        Num xn = X::num(x);
        V ax = I::abs(x);
        // The input part F = fh + fl, and the magnitudes of its x87 roundings: the three
        // products and the partial sums p0 + p1 and p0 + p1 + p2, the latter counted twice
        // since it also bounds part of the sum that adds q3 y1.
        V fh, fl, m;
        if constexpr (factored) {
            V t = I::add(x, I::mul(k.twice, st.x1.v));
            V u = I::add(t, st.x2.v);
            fh = X::product(k.q0, X::num(u), fl);
            V g = I::add(I::add(ax, I::add(st.ax1, st.ax1)), I::add(st.ax2, I::abs(t)));
            V au = I::abs(u);
            m = I::mulAdd(k.w0, I::add(g, I::add(au, au)), k.tiny);
        } else {
            V l0, l1, l2, e1, e2;
            V h0 = X::product(k.q0, xn, l0);
            V h1 = X::product(k.q1, st.x1, l1);
            V h2 = X::product(k.q2, st.x2, l2);
            V sa = X::twoSum(h0, h1, e1);
            fh = X::twoSum(sa, h2, e2);
            fl = I::add(I::add(I::add(l0, l1), l2), I::add(e1, e2));
            V af = I::abs(fh);
            m = I::mulAdd(k.w0, ax, k.tiny);
            m = I::mulAdd(k.w1, st.ax1, m);
            m = I::mulAdd(k.w2, st.ax2, m);
            m = I::add(m, I::add(I::abs(sa), I::add(af, af)));
        }

        // The shadow: the q4 term before the q3 term, so that only q3 s1 and one sum lie on
        // the path from one frame's shadow to the next.
        V p4 = I::mul(k.q4.hi, st.s2.v);
        V e4 = I::productError(k.q4.hi, k.q4.s, st.s2.v, st.s2.s, p4);
        V eT, eS;
        V t = X::twoSum(fh, p4, eT);
        V p3 = I::mul(k.q3.hi, st.s1.v);
        V e3 = I::productError(k.q3.hi, k.q3.s, st.s1.v, st.s1.s, p3);
        V s = X::twoSum(t, p3, eS);

        // q3 y1 = q3.hi s1 + e3 + q3.lo s1 + q3 c1, and likewise for q4 y2; q3 c1 is taken
        // as q3.hi c1 (the rest, below 2^-53 of it, is among the roundings the corrections'
        // weights cover) and comes last: c1 waits for the previous frame's result.
        V lo = I::add(I::add(fl, I::add(e4, eT)), I::add(e3, eS));
        lo = I::add(lo, I::mulAdd(k.q3.lo, st.s1.v, I::mul(k.q4.lo, st.s2.v)));
        lo = I::mulAdd(k.q4.hi, st.c2, lo);
        lo = I::mulAdd(k.q3.hi, st.c1, lo);
        V r;
        V y = X::roundPair(s, lo, r);
        V ay = I::abs(y);

        // The x87 roundings of q3 y1, of the sum that adds it, of q4 y2 and of the result,
        // with |y1| <= |s1| + |c1| and |y2| <= |s2| + |c2|; the corrections' weights also
        // cover the roundings of lo.
        m = I::mulAdd(k.w4, I::abs(st.s2.v), m);
        m = I::mulAdd(k.w3, I::abs(st.s1.v), m);
        m = I::mulAdd(k.wc4, I::abs(st.c2), m);
        m = I::mulAdd(k.wc3, I::abs(st.c1), m);
        certifiedLanes = X::certified(r, ay, I::add(m, ay));

        st.x2 = st.x1;
        st.x1 = xn;
        st.ax2 = st.ax1;
        st.ax1 = ax;
        st.s2 = st.s1;
        st.s1 = X::num(s);
        st.y2 = st.y1;
        st.y1 = y;
        st.c2 = st.c1;
        // Exact when y and s are within a factor 2 of each other; otherwise the rounding of
        // the difference is among the roundings of lo that the 2^16 weights cover.
        st.c1 = I::sub(y, s);
        return y;
    }

    // Frames from..count-1 of a pass from the given state, with each frame's certain lanes in
    // certain[n]. No branch here depends on the certification: a mispredicted branch in this
    // loop throws away much work, and so would store addresses that wait for it.
    template <bool factored>
    static void sweep(const SectionConstants& k, SectionState st, const double* input, double* bands,
                      std::size_t from, std::size_t count, unsigned char* certain)
    {
#pragma GCC unroll 4
        for (std::size_t n = from; n < count; ++n) {
            int ok;
            I::store(bands + 4 * n, sections<factored>(k, st, I::loadPairTwice(input + 2 * n), ok));
            certain[n] = (unsigned char)ok;
        }
    }

    // The state after frame n of a pass (n = -1 for the state before the pass).
    static SectionState stateAfter(const ClassicHistory& before, const double* input, const double* bands, long n)
    {
        if (n < 0) return loadState(before);
        SectionState s;
        s.x1 = X::num(I::loadPairTwice(input + 2 * n));
        s.y1 = I::load(bands + 4 * n);
        if (n > 0) {
            s.x2 = X::num(I::loadPairTwice(input + 2 * n - 2));
            s.y2 = I::load(bands + 4 * n - 4);
        } else {
            s.x2 = X::num(I::load(before.x1));
            s.y2 = I::load(before.y1);
        }
        s.ax1 = I::abs(s.x1.v);
        s.ax2 = I::abs(s.x2.v);
        s.s1 = X::num(s.y1);
        s.s2 = X::num(s.y2);
        s.c1 = I::set1(0);
        s.c2 = I::set1(0);
        return s;
    }

    // The long double value of lane k at frame n, or the exact zero where all inputs are zero.
    static double plainLane(const ClassicLanes& lanes, const ClassicHistory& before, const double* input,
                            const double* bands, long n, int k, ClassicStats* stats)
    {
        auto xAt = [&](long j) { return j >= 0 ? input[2 * j + (k & 1)] : j == -1 ? before.x1[k] : before.x2[k]; };
        auto yAt = [&](long j) { return j >= 0 ? bands[4 * j + k] : j == -1 ? before.y1[k] : before.y2[k]; };
        double x = xAt(n), x1 = xAt(n - 1), x2 = xAt(n - 2), y1 = yAt(n - 1), y2 = yAt(n - 2);
        if (stats) ++stats->sectionPlain;
        if (x == 0 && x1 == 0 && x2 == 0 && y1 == 0 && y2 == 0) {
            // Signed zeros: the x87 order in double arithmetic gives the same sign.
            if (stats) ++stats->sectionZero;
            const double(&q)[5][4] = lanes.quotientHi;
            return (((q[0][k] * x + q[1][k] * x1) + q[2][k] * x2) + q[3][k] * y1) + q[4][k] * y2;
        }
        return biquadOutputPlain(*lanes.section[k], x, x1, x2, y1, y2);
    }

    static bool sameBits(double a, double b) { return __builtin_memcmp(&a, &b, sizeof a) == 0; }

    // One pass of at most passFrames frames. The sweep keeps its candidates in the lanes it
    // cannot certify; afterwards each such value is computed in long double, in frame order.
    // Where it differs, the later frames depended on a wrong value: they are swept again from
    // the corrected one (the certified values of that sweep are the same as before, certified
    // values being exact).
    template <bool factored>
    static void sectionsPass(const ClassicLanes& lanes, const SectionConstants& k, ClassicHistory& history,
                             const double* input, double* bands, std::size_t count, ClassicStats* stats)
    {
        unsigned char certain[passFrames];
        const ClassicHistory before = history;
        sweep<factored>(k, loadState(before), input, bands, 0, count, certain);
        for (std::size_t n = 0; n < count; ++n) {
            if (certain[n] == 15) continue;
            bool changed = false;
            for (int lane = 0; lane < 4; ++lane) {
                if (certain[n] >> lane & 1) continue;
                double v = plainLane(lanes, before, input, bands, long(n), lane, stats);
                changed |= !sameBits(v, bands[4 * n + lane]);
                bands[4 * n + lane] = v;
            }
            if (changed) sweep<factored>(k, stateAfter(before, input, bands, long(n)), input, bands, n + 1, count, certain);
        }
        SectionState after = stateAfter(before, input, bands, long(count) - 1);
        storeState(history, after);
    }

    static void runSections(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* bands,
                            std::size_t count, ClassicStats* stats)
    {
        const SectionConstants k = sectionConstants(lanes);
        for (std::size_t done = 0; done < count; done += passFrames) {
            std::size_t n = count - done < passFrames ? count - done : passFrames;
            if (lanes.factored) sectionsPass<true>(lanes, k, history, input + 2 * done, bands + 4 * done, n, stats);
            else sectionsPass<false>(lanes, k, history, input + 2 * done, bands + 4 * done, n, stats);
        }
        if (stats) stats->sectionValues += 4 * count;
    }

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

    static constexpr std::size_t blockFrames = 256;

    static void frames(const ClassicLanes& lanes, ClassicHistory& history, const double* input, double* output,
                       std::size_t count, ClassicStats* stats)
    {
        alignas(32) double bands[4 * blockFrames];
        for (std::size_t done = 0; done < count; done += blockFrames) {
            std::size_t n = count - done < blockFrames ? count - done : blockFrames;
            runSections(lanes, history, input + 2 * done, bands, n, stats);
            runRemix(lanes, input + 2 * done, bands, nullptr, output + 2 * done, n, stats);
        }
    }
};

}  // namespace
