/*
 * Brings a hop's samples into the analysed ring and later subtracts the removed part from them.
 * takeFrames picks the copy pass by sample type and ORs its result into the hop's bits, zero
 * marking a silent hop. completeKaraoke picks the completing pass by how that hop was held.
 */
#include "mask/fused_hop.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "mask/frame_pass.h"

FRAME_PASS std::uint64_t copyAnalysed(float* __restrict analysedTo, const double* __restrict from, std::size_t count,
                                      bool& exact)
{
    std::uint64_t any = 0, inexact = 0;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, from + i, sizeof bits);
        const float v = float(from[i]);
        // A finite double beyond float's range, such as 1e39, turns infinite in the conversion and
        // also becomes 0.
        const float a = std::fabs(v) <= FLT_MAX ? v : 0.0f;
        analysedTo[i] = a;
        // Compared as bits: a NaN or an infinity is not its analysed 0, and a zero keeps its
        // sign through float.
        const double back = double(a);
        std::uint64_t backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        inexact |= backBits ^ bits;
        any |= bits << 1;
    }
    // Cleared here but never set, so the caller starts it as true.
    if (inexact) exact = false;
    return any;
}

FRAME_PASS std::uint64_t copyShorts(float* __restrict analysedTo, const short* __restrict from, std::size_t count)
{
    unsigned any = 0;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        analysedTo[i] = float(from[i]);
        // The mask drops the sign extension but keeps bit 15, so -32768 (0x8000) still counts as
        // sound.
        any |= unsigned(from[i]) & 0xffffu;
    }
    return any;
}

FRAME_PASS std::uint64_t copyFloats(float* __restrict analysedTo, const float* __restrict from, std::size_t count,
                                    bool& exact)
{
    std::uint32_t any = 0, infinite = 0;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, from + i, sizeof bits);
        const bool finite = (bits & 0x7f800000u) != 0x7f800000u;
        analysedTo[i] = finite ? from[i] : 0.0f;
        infinite |= finite ? 0u : 1u;
        any |= bits << 1;
    }
    if (infinite) exact = false;
    return any;
}

BIN_PASS void completeHop(const float* __restrict w, const float* __restrict t, const float* __restrict ring,
                            const double* __restrict input, double* __restrict out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Summed in float and only then widened, as overlapAdd's store into the ring rounds it;
        // summing in double would change the output bits.
        const float left = ring[2 * i] + w[i] * t[2 * i], right = ring[2 * i + 1] + w[i] * t[2 * i + 1];
        out[2 * i] = input[2 * i] - double(left);
        out[2 * i + 1] = input[2 * i + 1] - double(right);
    }
}

BIN_PASS void completeHopFromFloats(const float* __restrict w, const float* __restrict t, const float* __restrict ring,
                                      const float* __restrict input, double* __restrict out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float left = ring[2 * i] + w[i] * t[2 * i], right = ring[2 * i + 1] + w[i] * t[2 * i + 1];
        // The hop's floats are its input exactly, so widening them gives the same doubles
        // completeHop would subtract from.
        out[2 * i] = double(input[2 * i]) - double(left);
        out[2 * i + 1] = double(input[2 * i + 1]) - double(right);
    }
}
