// The long double steps and the recurrence schedule shared by the SSE2 and AVX2 transform
// drivers (see kernels/x86_64/fft_shared.h).

#include "kernels/x86_64/fft_shared.h"

#include <cstdint>
#include <cstring>

namespace fftpaths {

namespace {

// The reference butterfly.
void butterflyLong(float* pu, float* pv, float wr, float wi)
{
    float tr = float((Extended)wr * pv[0] - (Extended)wi * pv[1]);
    float ti = float((Extended)wi * pv[0] + (Extended)wr * pv[1]);
    // tr and ti already hold all that is needed of pv, so pv can be overwritten; pu goes last
    // because both outputs read its old value.
    pv[0] = float((Extended)pu[0] - tr);
    pv[1] = float((Extended)pu[1] - ti);
    pu[0] = float((Extended)pu[0] + tr);
    pu[1] = float((Extended)pu[1] + ti);
}

}  // namespace

void advanceTwiddleLong(float& wr, float& wi, Rotation r, FftStats* stats)
{
    // Both results are formed before either is written back, since each needs the old wr and wi.
    float nextWr = float((Extended)wr * r.cs - (Extended)wi * r.sn);
    float nextWi = float((Extended)wr * r.sn + (Extended)wi * r.cs);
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
    // Stage 1 pairs points (0, 1) and (2, 3); stage 2 then pairs (0, 2) and (1, 3) of those
    // results, so the order matters.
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
    // Stage 16 starts at complex index 12, right after the 4 + 8 twiddles of stages 4 and 8.
    float* first = r.stageB ? r.store + 2 * (r.stageB - 4) : r.scratch;
    first[0] = 1.0f;
    first[1] = 0.0f;
    r.doneB = 1;
    r.lanes.w[2] = 1.0f;
    r.lanes.w[3] = 0.0f;
    // Kept relative to slotA, so a step moves both lanes by bumping one pointer; it has to be
    // recomputed whenever either lane jumps.
    r.lanes.toB = (r.stageB ? first + 2 : r.scratch) - r.lanes.slotA;
}

void parkA(RecurrenceSchedule& r)
{
    r.parkedA = true;
    r.lanes.rotA = {1.0f, 0.0f};
    r.lanes.w[0] = 1.0f;
    r.lanes.w[1] = 0.0f;
    // Lane B's absolute slot is taken before slotA moves, so that B carries on where it was.
    float* slotB = r.lanes.slotA + r.lanes.toB;
    r.lanes.slotA = r.scratch;
    r.lanes.toB = slotB - r.lanes.slotA;
}

void schedule(RecurrenceSchedule& r)
{
    const int none = 1 << 30;
    int leftA = r.parkedA ? none : r.lastL - r.doneA;
    int leftB = r.stageB ? r.stageB - r.doneB : none;
    // The lane that finishes first sets the next event. For n = 64, A has 31 steps left and B 15,
    // so 15 are scheduled; B then parks and A's last 16 follow. With both parked, end equals slotA
    // and stepping stops.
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
    // The stages below firstLaneStage right away, in the checked scalar form.
    for (int L = 4; L < firstLaneStage && L <= r.lastL; L *= 2) {
        float wr = 1;
        float wi = 0;
        fillTwiddles(store + 2 * (L - 4), L, wr, wi, stageRotation(L, sign), false, stats);
    }
    r.parkedA = false;
    r.lanes.slotA = r.store + 2 * (r.lastL - 4) + 2;
    r.lanes.w[0] = 1.0f;
    r.lanes.w[1] = 0.0f;
    if (r.lastL < firstLaneStage) {
        r.lanes.toB = 0;
        parkA(r);
    } else {
        r.lanes.rotA = stageRotation(r.lastL, sign);
        r.store[2 * (r.lastL - 4)] = 1.0f;
        r.store[2 * (r.lastL - 4) + 1] = 0.0f;
        r.doneA = 1;
    }
    // Must follow the setup of slotA, from which startB measures lane B's offset.
    startB(r, firstLaneStage);
    schedule(r);
}

bool recurrencesReady(const RecurrenceSchedule& r, int L, const float* slotA)
{
    // doneA and doneB move only at events, so the steps taken since come from the distance to end:
    // with 15 scheduled and slotA 10 floats short of it, 10 are done.
    int since = r.scheduled - int(r.lanes.end - slotA) / 2;
    if (L == r.lastL) return r.parkedA || r.doneA + since == r.lastL;
    // Lane B takes its stages in rising order, so a later stage or 0 means L is complete.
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
    // A parked lane passes no stats, which keeps its idle turns out of the counts.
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

bool allPositiveZeros(const float* x, int n)
{
    for (int i = 0; i < 2 * n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        // Comparing bits rather than values makes -0 count as nonzero.
        if (bits != 0) return false;
    }
    return true;
}

}  // namespace fftpaths
