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

RecurrenceSchedule::RecurrenceSchedule(float* store, int n, int sign, FftStats* stats)
    : store_(store), lastL_(n / 2), sign_(sign), stats_(stats)
{
    lanes.rotA = stageRotation(lastL_, sign);
    store_[2 * (lastL_ - 4)] = 1.0f;
    store_[2 * (lastL_ - 4) + 1] = 0.0f;
    doneA_ = 1;
    lanes.slotA = store_ + 2 * (lastL_ - 4) + 2;
    lanes.w[0] = 1.0f;
    lanes.w[1] = 0.0f;
    startB(4);
    schedule();
}

bool RecurrenceSchedule::ready(int L, const float* slotA) const
{
    int since = scheduled_ - int(lanes.end - slotA) / 2;
    if (L == lastL_) return parkedA_ || doneA_ + since == lastL_;
    return stageB_ == 0 || stageB_ > L || (stageB_ == L && doneB_ + since == L);
}

// Lane B takes up stage L, or parks once L reaches the last stage.
void RecurrenceSchedule::startB(int L)
{
    stageB_ = L < lastL_ ? L : 0;
    lanes.rotB = stageB_ ? stageRotation(stageB_, sign_) : Rotation{1.0f, 0.0f};
    float* first = stageB_ ? store_ + 2 * (stageB_ - 4) : scratch_;
    first[0] = 1.0f;
    first[1] = 0.0f;
    doneB_ = 1;
    lanes.w[2] = 1.0f;
    lanes.w[3] = 0.0f;
    lanes.toB = (stageB_ ? first + 2 : scratch_) - lanes.slotA;
}

void RecurrenceSchedule::parkA()
{
    parkedA_ = true;
    lanes.rotA = {1.0f, 0.0f};
    lanes.w[0] = 1.0f;
    lanes.w[1] = 0.0f;
    float* slotB = lanes.slotA + lanes.toB;
    lanes.slotA = scratch_;
    lanes.toB = slotB - lanes.slotA;
}

void RecurrenceSchedule::schedule()
{
    const int none = 1 << 30;
    int leftA = parkedA_ ? none : lastL_ - doneA_;
    int leftB = stageB_ ? stageB_ - doneB_ : none;
    int left = leftA < leftB ? leftA : leftB;
    scheduled_ = left == none ? 0 : left;
    lanes.end = lanes.slotA + 2 * scheduled_;
}

void RecurrenceSchedule::event()
{
    if (!parkedA_) doneA_ += scheduled_;
    if (stageB_) doneB_ += scheduled_;
    if (!parkedA_ && doneA_ == lastL_) parkA();
    if (stageB_ && doneB_ == stageB_) startB(2 * stageB_);
    schedule();
}

void RecurrenceSchedule::hardStep()
{
    advanceTwiddle(lanes.w[0], lanes.w[1], lanes.rotA, parkedA_ ? nullptr : stats_);
    advanceTwiddle(lanes.w[2], lanes.w[3], lanes.rotB, stageB_ ? stats_ : nullptr);
    float* slotB = lanes.slotA + lanes.toB;
    lanes.slotA[0] = lanes.w[0];
    lanes.slotA[1] = lanes.w[1];
    slotB[0] = lanes.w[2];
    slotB[1] = lanes.w[3];
    lanes.slotA += 2;
    if (lanes.slotA == lanes.end) event();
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
        return __builtin_cpu_supports("avx2");
    }
    return false;
}

void fftInPlaceWith(FftPath path, float* buffer, int n, int sign, FftStats* stats)
{
    // The vector paths start with a 4 x 4 block bit reversal, which needs n >= 16.
    if (n < 16 || !fftPathAvailable(path)) path = FftPath::plain;
    switch (path) {
    case FftPath::plain:
        fftInPlacePlain(buffer, n, sign);
        return;
    case FftPath::sse2:
        fftpaths::fftInPlaceSse2(buffer, n, sign, stats);
        return;
    case FftPath::avx2:
        fftpaths::fftInPlaceAvx2(buffer, n, sign, stats);
        return;
    }
}

void fftInPlace(float* buffer, int n, int sign)
{
#if defined(ZOLT_PLAIN_PATHS) && ZOLT_PLAIN_PATHS
    fftInPlacePlain(buffer, n, sign);
#else
    fftInPlaceWith(fftPathAvailable(FftPath::avx2) ? FftPath::avx2 : FftPath::sse2, buffer, n,
                   sign, nullptr);
#endif
}
