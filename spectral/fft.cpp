#include "spectral/fft.h"

#include "spectral/fft_paths.h"

#include <cmath>

// Reference form. Every expression between two stores is evaluated in long double (x87,
// 64-bit significand) in the order written and rounded once to float where it is stored; the
// casts are what force that width on x86-64, where float arithmetic would otherwise run in SSE.
void fftInPlacePlain(float* x, int n, int sign)
{
    int m = int(std::log(double(n)) / std::log(2.0) + 0.5);

    // Bit reversal, the reversed index built one bit at a time from the low end of p.
    for (int p = 1; p < n - 1; ++p) {
        int q = 0;
        int rest = p;
        for (int bit = 0; bit < m; ++bit) {
            q = (q << 1) | (rest & 1);
            rest >>= 1;
        }
        if (p < q) {
            float re = x[2 * p];
            float im = x[2 * p + 1];
            x[2 * p] = x[2 * q];
            x[2 * p + 1] = x[2 * q + 1];
            x[2 * q] = re;
            x[2 * q + 1] = im;
        }
    }

    for (int L = 1; L < n; L *= 2) {
        // theta is rounded to float before its cosine and sine are taken: for L = 2 this makes
        // cs = -4.3711388e-8, not 0.
        float theta = float((long double)3.141592653589 / L);
        float cs = float(std::cos(double(theta)));
        float sn = float(sign * (long double)std::sin(double(theta)));
        float wr = 1;
        float wi = 0;
        for (int t = 0; t < L; ++t) {
            for (int b = 0; b < n; b += 2 * L) {
                int u = b + t;
                int v = u + L;
                float tr = float((long double)wr * x[2 * v] - (long double)wi * x[2 * v + 1]);
                float ti = float((long double)wi * x[2 * v] + (long double)wr * x[2 * v + 1]);
                x[2 * v] = float((long double)x[2 * u] - tr);
                x[2 * v + 1] = float((long double)x[2 * u + 1] - ti);
                x[2 * u] = float((long double)x[2 * u] + tr);
                x[2 * u + 1] = float((long double)x[2 * u + 1] + ti);
            }
            // Both parts from the twiddle before the advance; the running twiddle is a float,
            // so its magnitude drifts with the rotation's (about 1 + 1.4e-8 per step at
            // L = 8192).
            float nextWr = float((long double)wr * cs - (long double)wi * sn);
            float nextWi = float((long double)wr * sn + (long double)wi * cs);
            wr = nextWr;
            wi = nextWi;
        }
    }
}

namespace fftpaths {

namespace {

// The reference butterfly.
void butterflyLong(float* pu, float* pv, float wr, float wi)
{
    float tr = float((long double)wr * pv[0] - (long double)wi * pv[1]);
    float ti = float((long double)wi * pv[0] + (long double)wr * pv[1]);
    pv[0] = float((long double)pu[0] - tr);
    pv[1] = float((long double)pu[1] - ti);
    pu[0] = float((long double)pu[0] + tr);
    pu[1] = float((long double)pu[1] + ti);
}

}  // namespace

void advanceTwiddleLong(float& wr, float& wi, Rotation r, FftStats* stats)
{
    float nextWr = float((long double)wr * r.cs - (long double)wi * r.sn);
    float nextWi = float((long double)wr * r.sn + (long double)wi * r.cs);
    wr = nextWr;
    wi = nextWi;
    if (stats) ++stats->longDoubleTwiddles;
}

// count butterflies of one block, twiddles tw[0..count-1], points pu[k] and pv[k].
void butterfliesLong(float* pu, float* pv, const float* tw, int count, FftStats* stats)
{
    for (int k = 0; k < count; ++k) butterflyLong(pu + 2 * k, pv + 2 * k, tw[2 * k], tw[2 * k + 1]);
    if (stats) stats->longDoubleButterflies += count;
}

// Stages 1 and 2 on four consecutive points already in bit-reversed order.
void firstStagesLong(float* p, float cs2, float sn2, FftStats* stats)
{
    butterflyLong(p, p + 2, 1.0f, 0.0f);
    butterflyLong(p + 4, p + 6, 1.0f, 0.0f);
    butterflyLong(p, p + 4, 1.0f, 0.0f);
    butterflyLong(p + 2, p + 6, cs2, sn2);
    if (stats) stats->longDoubleButterflies += 4;
}

namespace {

// Lane B takes up stage L, or parks once L reaches the last stage.
void startB(RecurrenceSchedule& r, int L)
{
    r.stageB = L < r.lastL ? L : 0;
    r.lanes.rotB = r.stageB ? stageRotation(r.stageB, r.sign) : Rotation{1.0f, 0.0f};
    float* first = r.stageB ? r.store + 2 * (r.stageB - 4) : r.scratch;
    first[0] = 1.0f;
    first[1] = 0.0f;
    r.doneB = 1;
    r.lanes.w[2] = 1.0f;
    r.lanes.w[3] = 0.0f;
    r.lanes.toB = (r.stageB ? first + 2 : r.scratch) - r.lanes.slotA;
}

void parkA(RecurrenceSchedule& r)
{
    r.parkedA = true;
    r.lanes.rotA = {1.0f, 0.0f};
    r.lanes.w[0] = 1.0f;
    r.lanes.w[1] = 0.0f;
    float* slotB = r.lanes.slotA + r.lanes.toB;
    r.lanes.slotA = r.scratch;
    r.lanes.toB = slotB - r.lanes.slotA;
}

void schedule(RecurrenceSchedule& r)
{
    const int none = 1 << 30;
    int leftA = r.parkedA ? none : r.lastL - r.doneA;
    int leftB = r.stageB ? r.stageB - r.doneB : none;
    int left = leftA < leftB ? leftA : leftB;
    r.scheduled = left == none ? 0 : left;
    r.lanes.end = r.lanes.slotA + 2 * r.scheduled;
}

}  // namespace

void startRecurrences(RecurrenceSchedule& r, float* store, int n, int sign, FftStats* stats)
{
    r.store = store;
    r.scratch = store + 2 * (n - 4);
    r.lastL = n / 2;
    r.sign = sign;
    r.stats = stats;
    r.parkedA = false;
    r.lanes.rotA = stageRotation(r.lastL, sign);
    r.store[2 * (r.lastL - 4)] = 1.0f;
    r.store[2 * (r.lastL - 4) + 1] = 0.0f;
    r.doneA = 1;
    r.lanes.slotA = r.store + 2 * (r.lastL - 4) + 2;
    r.lanes.w[0] = 1.0f;
    r.lanes.w[1] = 0.0f;
    startB(r, 4);
    schedule(r);
}

bool recurrencesReady(const RecurrenceSchedule& r, int L, const float* slotA)
{
    int since = r.scheduled - int(r.lanes.end - slotA) / 2;
    if (L == r.lastL) return r.parkedA || r.doneA + since == r.lastL;
    return r.stageB == 0 || r.stageB > L || (r.stageB == L && r.doneB + since == L);
}

void recurrenceEvent(RecurrenceSchedule& r)
{
    if (!r.parkedA) r.doneA += r.scheduled;
    if (r.stageB) r.doneB += r.scheduled;
    if (!r.parkedA && r.doneA == r.lastL) parkA(r);
    if (r.stageB && r.doneB == r.stageB) startB(r, 2 * r.stageB);
    schedule(r);
}

void recurrenceHardStep(RecurrenceSchedule& r)
{
    RecurrenceLanes& l = r.lanes;
    advanceTwiddle(l.w[0], l.w[1], l.rotA, r.parkedA ? nullptr : r.stats);
    advanceTwiddle(l.w[2], l.w[3], l.rotB, r.stageB ? r.stats : nullptr);
    float* slotB = l.slotA + l.toB;
    l.slotA[0] = l.w[0];
    l.slotA[1] = l.w[1];
    slotB[0] = l.w[2];
    slotB[1] = l.w[3];
    l.slotA += 2;
    if (l.slotA == l.end) recurrenceEvent(r);
}

}  // namespace fftpaths

bool fftPathAvailable(FftPath path)
{
    switch (path) {
    case FftPath::plain:
    case FftPath::sse2:
        return true;
    case FftPath::avx2:
        // Also false when the operating system does not save the AVX registers.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
}

namespace {

// One buffer when second is null. The reference form runs the buffers one after the other.
void transformWith(FftPath path, float* first, float* second, int n, int sign, FftStats* stats)
{
    // The vector paths start with a 4 x 4 block bit reversal, which needs n >= 16.
    if (n < 16 || !fftPathAvailable(path)) path = FftPath::plain;
    switch (path) {
    case FftPath::plain:
        fftInPlacePlain(first, n, sign);
        if (second) fftInPlacePlain(second, n, sign);
        return;
    case FftPath::sse2:
        fftpaths::fftInPlaceSse2(first, second, n, sign, stats);
        return;
    case FftPath::avx2:
        fftpaths::fftInPlaceAvx2(first, second, n, sign, stats);
        return;
    }
}

FftPath fastestPath()
{
#if defined(ZOLT_PLAIN_PATHS) && ZOLT_PLAIN_PATHS
    return FftPath::plain;
#else
    return fftPathAvailable(FftPath::avx2) ? FftPath::avx2 : FftPath::sse2;
#endif
}

}  // namespace

void fftInPlaceWith(FftPath path, float* buffer, int n, int sign, FftStats* stats)
{
    transformWith(path, buffer, nullptr, n, sign, stats);
}

void fftPairInPlaceWith(FftPath path, float* first, float* second, int n, int sign,
                        FftStats* stats)
{
    transformWith(path, first, second, n, sign, stats);
}

void fftInPlace(float* buffer, int n, int sign)
{
    transformWith(fastestPath(), buffer, nullptr, n, sign, nullptr);
}

void fftPairInPlace(float* first, float* second, int n, int sign)
{
    transformWith(fastestPath(), first, second, n, sign, nullptr);
}
