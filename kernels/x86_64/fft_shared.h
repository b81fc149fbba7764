#pragma once

// Pieces shared by the SSE2 and AVX2 transform drivers. Not part of the interface.

#include "core/extended.h"
#include "kernels/kernel_stats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fftpaths {

// Up to this size the vector paths hold the twiddles of all stages at once (in a local array
// of about 2n floats, 128 KB at 16384 points), which lets the recurrences run in the gaps of
// earlier stages' butterflies.
constexpr int backgroundMaxN = 16384;

// Larger transforms take this many twiddles of a stage from the recurrence at a time.
constexpr int twiddleChunk = 512;

// From this stage length on, u and v lie 4 KB or more apart and the butterflies run blocks
// outer, twiddles inner: twiddles outer would walk the buffer with a power-of-two stride
// that keeps hitting the same few cache sets.
constexpr int blocksOuterFrom = 256;

struct Rotation {
    float cs;
    float sn;
};

// The stage's rotation exactly as the reference form forms it.
inline Rotation stageRotation(int L, int sign)
{
    float theta = float((Extended)3.141592653589 / L);
    return {float(std::cos(double(theta))), float(sign * (Extended)std::sin(double(theta)))};
}

// Whether float(d) can differ from float(the long double value of the same expression).
// d is the double rounding of an exact sum of two products of floats (those products are
// exact in double); the long double value is the 64-bit rounding of that same exact sum.
// Rounding twice (53 or 64 bits, then 24) can only part ways when d lies exactly on a float
// rounding midpoint: a 1 followed by 28 zeros in its low 29 significand bits for a normal
// float result, or anywhere below FLT_MIN, where the float grid is coarser. Exact zeros
// are safe.
inline bool hardDouble(double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if ((bits & 0x1FFFFFFFu) == 0x10000000u) return true;
    double a = std::fabs(d);
    return a < 0x1p-126 && a > 0;
}

// The rare steps in long double, out of line: kept apart, they leave the hot loops free of
// x87 code, which would otherwise pull the loop's values through memory.
[[gnu::noinline, gnu::cold]] void advanceTwiddleLong(float& wr, float& wi, Rotation r,
                                                      FftStats* stats);
[[gnu::noinline, gnu::cold]] void butterfliesLong(float* pu, float* pv, const float* tw, int count,
                                                   FftStats* stats);
[[gnu::noinline, gnu::cold]] void firstStagesLong(float* p, float cs2, float sn2,
                                                   FftStats* stats);

// One step of the twiddle recurrence, in double with the long double form for hard steps.
inline void advanceTwiddle(float& wr, float& wi, Rotation r, FftStats* stats)
{
    double nextWr = double(wr) * r.cs - double(wi) * r.sn;
    double nextWi = double(wr) * r.sn + double(wi) * r.cs;
    if (hardDouble(nextWr) || hardDouble(nextWi)) [[unlikely]] {
        advanceTwiddleLong(wr, wi, r, stats);
        return;
    }
    wr = float(nextWr);
    wi = float(nextWi);
}

// The next count twiddles of a stage into tw (interleaved); (wr, wi) is the last one written
// on return. advanceFirst is false only for the first chunk of a stage, which starts at (1, 0).
// The step after a stage's last twiddle is never taken.
inline void fillTwiddles(float* tw, int count, float& wr, float& wi, Rotation r, bool advanceFirst,
                         FftStats* stats)
{
    for (int k = 0; k < count; ++k) {
        if (k > 0 || advanceFirst) advanceTwiddle(wr, wi, r, stats);
        tw[2 * k] = wr;
        tw[2 * k + 1] = wi;
    }
}

// The number of stages as the reference form computes it.
inline int stageCount(int n)
{
    return int(std::log(double(n)) / std::log(2.0) + 0.5);
}

// Reverses the low bits of the counter's successor from the reversal of the counter:
// counting up flips the trailing ones and the zero above them, which reversed are the top
// (ctz + 1) bits.
inline int nextReversed(int reversed, int counter, int allBits)
{
    int flipped = __builtin_ctz(unsigned(counter + 1)) + 1;
    return reversed ^ (allBits ^ (allBits >> flipped));
}

// The twiddle recurrences of every stage from L = 16 up, run two at a time so that they can go
// in the gaps of the butterfly loops: a recurrence is a chain of dependent steps, and on its
// own the last stage's would take about as long as all the butterflies together. Lane A runs
// the last stage (n/2 twiddles); lane B runs the stages 16, 32, ..., n/4 one after another.
// Stages 4 and 8 are filled when the lanes start, in the checked scalar form: stage 8 has the
// one hard step of all the stages the lanes run at up to backgroundMaxN points (see step in
// fft_chain_split.inc and fft_chain_convert.inc).
// Twiddle t of stage L is stored at complex index L - 4 + t of the store, which holds
// recurrenceStoreFloats(n) floats: the twiddles, then scratch slots for a lane that is done.
//
// A vector path keeps the lanes in registers and takes the plain steps itself: the products
// of floats are exact in double, so the double result is the exact value rounded once, and its
// conversion rounds to float to nearest even as the reference's store does. Only a step whose
// double result is hard (see hardDouble) comes here, as do the events: a lane finishing its
// stage once its slot reaches end.
struct RecurrenceLanes {
    float w[4];           // wrA, wiA, wrB, wiB: the twiddles last stored
    Rotation rotA;
    Rotation rotB;
    float* slotA;         // where lane A's next twiddle goes
    std::ptrdiff_t toB;   // lane B's slot, from lane A's
    float* end;           // slotA at the next event; slotA == end once all is done
};

constexpr int firstLaneStage = 16;

// A parked lane turns (1, 0) by the identity rotation and writes into scratch. Lane B takes
// n/2 - log2(n) - 11 steps in all and lane A n/2 - 1, so B parks first and then writes
// log2(n) + 10 more slots.
constexpr int recurrenceScratchSlots = 32;

constexpr int recurrenceStoreFloats(int n)
{
    return 2 * (n - 4) + 2 * recurrenceScratchSlots;
}

struct RecurrenceSchedule {
    RecurrenceLanes lanes;
    float* store;
    float* scratch;
    int lastL;
    int sign;
    FftStats* stats;
    bool parkedA;
    int doneA;      // twiddles of the last stage stored when the lanes were last scheduled
    int stageB;     // the stage lane B works on, 0 once it has done all of its stages
    int doneB;      // twiddles of stage stageB stored when the lanes were last scheduled
    int scheduled;  // steps scheduled up to lanes.end
};

// Sets up both lanes at (1, 0): lane A on the last stage, lane B on stage 4.
void startRecurrences(RecurrenceSchedule& r, float* store, int n, int sign, FftStats* stats);

// Whether every twiddle of stage L is stored, lane A's slot being at slotA.
bool recurrencesReady(const RecurrenceSchedule& r, int L, const float* slotA);

// For lanes whose slot has reached end: moves lane B on to its next stage, parks what is done.
void recurrenceEvent(RecurrenceSchedule& r);

// One step of both lanes in the checked scalar form, then the event if it is due.
void recurrenceHardStep(RecurrenceSchedule& r);

// Whether all n complex points of x are +0 (digital silence): every butterfly then adds to +0
// or takes from +0 a product of a finite twiddle and +0, a zero of either sign, which leaves
// +0 in round to nearest; the transform of such a buffer is the buffer itself. Stops at the
// first other value.
bool allPositiveZeros(const float* x, int n);

// The transform of x, and of y too unless it is null, the twiddles shared.
void fftInPlaceSse2(float* x, float* y, int n, int sign, FftStats* stats);
void fftInPlaceAvx2(float* x, float* y, int n, int sign, FftStats* stats);
void fftInPlaceAvx512(float* x, float* y, int n, int sign, FftStats* stats);

}  // namespace fftpaths
