#pragma once

// The schedule of a vector transform, written once for both instruction sets: the bit reversal
// fused with stages 1 and 2, then the stages from L = 4 up, with the twiddle recurrences run in
// the gaps of the butterflies. Each driver file (fft_sse2.cpp, fft_avx2.cpp) includes it inside
// its anonymous namespace, after its target region and its lanes, and instantiates it with a
// struct I of its own: I::Rows, a row of four points of a block, with I::load and I::store;
// I::second(cs2, sn2), stage 2's twiddle in lanes; I::twiddleAlign, the alignment of the
// twiddle stores. The rest it calls by name from the including file: Chain and Background
// (the recurrence lanes in registers, with their schedule), toChain, step and stepIfPending,
// blockRows (the destination rows of a block; false when the points were only moved) and
// stageRange (stage L for a range of twiddles, the recurrences beside it).

namespace fftdriver {

template <class I>
void finishStage(Background& bg, int L)
{
    Chain c = bg.chain;
    while (!recurrencesReady(*bg.schedule, L, c.slotA)) step(c, *bg.schedule);
    bg.chain = c;
}

// Exchanges blocks a and b (or transposes a in place when a == b), with stages 1 and 2.
template <class I, class Second>
inline void exchangeBlocks(float* x, int quarter, int a, int b, Second second, float cs2, float sn2, FftStats* stats)
{
    float* pa = x + 8 * a;
    float* pb = x + 8 * b;
    typename I::Rows rowsA[4], rowsB[4], toB[4], toA[4];
    for (int i = 0; i < 4; ++i) rowsA[i] = I::load(pa + i * quarter);
    for (int i = 0; i < 4; ++i) rowsB[i] = I::load(pb + i * quarter);
    bool doneB = blockRows(rowsA, second, toB);
    bool doneA = a == b || blockRows(rowsB, second, toA);
    for (int i = 0; i < 4; ++i) I::store(pb + i * quarter, toB[i]);
    if (a != b) {
        for (int i = 0; i < 4; ++i) I::store(pa + i * quarter, toA[i]);
    }
    if (!doneB) {
        for (int i = 0; i < 4; ++i) firstStagesLong(pb + i * quarter, cs2, sn2, stats);
    }
    if (!doneA) {
        for (int i = 0; i < 4; ++i) firstStagesLong(pa + i * quarter, cs2, sn2, stats);
    }
}

// The bit reversal fused with stages 1 and 2 (n >= 16). The m - 4 middle bits of a point
// index name its block; split as (high h bits, e middle bits, low h bits), block
// (a, mid, rev c) is the image of block (c, mid, rev a), so walking c from a upwards visits
// every exchanged pair once, without testing which of the two is the smaller.
template <class I>
void reverseAndFirstStages(float* x, int m, float cs2, float sn2, FftStats* stats, Background& bg)
{
    const auto second = I::second(cs2, sn2);
    int quarter = 2 << (m - 2);  // floats between rows
    int h = (m - 4) / 2;
    int e = (m - 4) & 1;
    int allBits = (1 << h) - 1;
    Chain chain = bg.chain;
    for (int a = 0; a <= allBits; ++a) {
        int reversedA = 0;
        for (int bit = 0; bit < h; ++bit) reversedA |= ((a >> bit) & 1) << (h - 1 - bit);
        int reversedC = reversedA;
        for (int c = a;; ++c) {
            for (int mid = 0; mid < (1 << e); ++mid) {
                int block = (a << (h + e)) | (mid << h) | reversedC;
                int image = (c << (h + e)) | (mid << h) | reversedA;
                exchangeBlocks<I>(x, quarter, block, image, second, cs2, sn2, stats);
            }
            stepIfPending(chain, bg.schedule);
            if (c == allBits) break;
            reversedC = nextReversed(reversedC, c, allBits);
        }
    }
    bg.chain = chain;
}

// The transform of x, and of y too unless it is null, the twiddles shared.
template <class I>
void transform(float* x, float* y, int n, int sign, FftStats* stats)
{
    int m = stageCount(n);
    Rotation second = stageRotation(2, sign);
    float cs2 = 1;
    float sn2 = 0;
    advanceTwiddle(cs2, sn2, second, stats);
    // The loops with no recurrences to run beside them.
    Background none = {nullptr, {}};
    none.chain.slotA = none.chain.end = nullptr;

    if (n <= backgroundMaxN) {
        alignas(I::twiddleAlign) float twiddles[recurrenceStoreFloats(backgroundMaxN)];
        RecurrenceSchedule schedule;
        startRecurrences(schedule, twiddles, n, sign, stats);
        Background bg = {&schedule, toChain(schedule.lanes)};
        reverseAndFirstStages<I>(x, m, cs2, sn2, stats, bg);
        for (int L = 4; L < n; L *= 2) {
            finishStage<I>(bg, L);
            stageRange(x, n, L, 0, L, twiddles + 2 * (L - 4), stats, bg);
        }
        if (!y) return;
        // The second buffer takes the twiddles the first left in the store.
        reverseAndFirstStages<I>(y, m, cs2, sn2, stats, none);
        for (int L = 4; L < n; L *= 2) stageRange(y, n, L, 0, L, twiddles + 2 * (L - 4), stats, none);
        return;
    }

    // Larger transforms take each stage's twiddles a chunk at a time, in the foreground.
    reverseAndFirstStages<I>(x, m, cs2, sn2, stats, none);
    if (y) reverseAndFirstStages<I>(y, m, cs2, sn2, stats, none);
    alignas(I::twiddleAlign) float tw[2 * twiddleChunk];
    for (int L = 4; L < n; L *= 2) {
        Rotation r = stageRotation(L, sign);
        float wr = 1;
        float wi = 0;
        for (int t0 = 0; t0 < L; t0 += twiddleChunk) {
            int count = L - t0 < twiddleChunk ? L - t0 : twiddleChunk;
            fillTwiddles(tw, count, wr, wi, r, t0 > 0, stats);
            stageRange(x, n, L, t0, count, tw, stats, none);
            if (y) stageRange(y, n, L, t0, count, tw, stats, none);
        }
    }
}

}  // namespace fftdriver
