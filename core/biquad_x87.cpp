#include "core/biquad_x87.h"

#include <cstring>

namespace {

bool sameBits(long double a, long double b)
{
    // The 64-bit significand and the sign and exponent: the first ten bytes.
    return std::memcmp(&a, &b, 10) == 0;
}

}  // namespace

bool setSectionPair(SectionPair& pair, const BiquadCoeffs& low, const BiquadCoeffs& high)
{
    pair = {{low.q0, low.q3, low.q4, high.q0, high.q3, high.q4}};
    return sameBits(low.q1, 2 * low.q0) && sameBits(low.q2, low.q0) && sameBits(high.q1, -2 * high.q0) &&
           sameBits(high.q2, high.q0);
}

// The block loops. Arguments (System V): rdi the six quotients (16 bytes apart), rsi the
// input of the first sample, rdx its first band, rcx the count. The history is read back from
// the arrays, the outputs y1 and y2 from the bands just stored.
//
// The x87 stack holds, from the top: qH4, qH3, qH0, qL4, qL3, qL0, and at most two working
// values above them. One step, for input stride XS and band stride YS (bytes), evaluates
//   S = (((q0 x + 2 (q0 x1)) + q0 x2) - q3 y1) - q4 y2
// with "+ 2 (q0 x1)" a subtraction in the high-pass section (q1 = -2 q0), each operation
// rounded to 64 bits as the compiler's long double code rounds it, and stores S as a double.
// The register numbers are those of q0, q0 (one value deeper), q3 and q4 at the moment each
// is used. The AT&T forms "faddp %st,%st(1)" and "fsubrp %st,%st(1)" leave st(1) + st and
// st(1) - st.
asm(R"(
    .macro ZOLT_SECTION_STEP xoff, xs, yoff, ys, r0, r1, r3, r4, twice
    fldl \xoff(%rsi)
    fmul %st(\r0),%st
    fldl \xoff-\xs(%rsi)
    fmul %st(\r1),%st
    fadd %st,%st
    \twice %st,%st(1)
    fldl \xoff-2*\xs(%rsi)
    fmul %st(\r1),%st
    faddp %st,%st(1)
    fldl \yoff-\ys(%rdx)
    fmul %st(\r3),%st
    fsubrp %st,%st(1)
    fldl \yoff-2*\ys(%rdx)
    fmul %st(\r4),%st
    fsubrp %st,%st(1)
    fstpl \yoff(%rdx)
    .endm

    .macro ZOLT_LOAD_PAIR
    fldt 0(%rdi)
    fldt 16(%rdi)
    fldt 32(%rdi)
    fldt 48(%rdi)
    fldt 64(%rdi)
    fldt 80(%rdi)
    .endm

    .macro ZOLT_DROP_PAIR
    fstp %st(0)
    fstp %st(0)
    fstp %st(0)
    fstp %st(0)
    fstp %st(0)
    fstp %st(0)
    .endm

    .text
    .p2align 4
    .globl zoltStereoSectionBands
    .hidden zoltStereoSectionBands
    .type zoltStereoSectionBands, @function
zoltStereoSectionBands:
    ZOLT_LOAD_PAIR
    test %rcx,%rcx
    je 2f
    .p2align 4
1:
    ZOLT_SECTION_STEP 0, 16, 0, 32, 6, 7, 6, 5, faddp
    ZOLT_SECTION_STEP 8, 16, 8, 32, 6, 7, 6, 5, faddp
    ZOLT_SECTION_STEP 0, 16, 16, 32, 3, 4, 3, 2, fsubrp
    ZOLT_SECTION_STEP 8, 16, 24, 32, 3, 4, 3, 2, fsubrp
    add $16,%rsi
    add $32,%rdx
    dec %rcx
    jne 1b
2:
    ZOLT_DROP_PAIR
    ret
    .size zoltStereoSectionBands, .-zoltStereoSectionBands

    .p2align 4
    .globl zoltMonoSectionBands
    .hidden zoltMonoSectionBands
    .type zoltMonoSectionBands, @function
zoltMonoSectionBands:
    ZOLT_LOAD_PAIR
    test %rcx,%rcx
    je 2f
    .p2align 4
1:
    ZOLT_SECTION_STEP 0, 8, 0, 16, 6, 7, 6, 5, faddp
    ZOLT_SECTION_STEP 0, 8, 8, 16, 3, 4, 3, 2, fsubrp
    add $8,%rsi
    add $16,%rdx
    dec %rcx
    jne 1b
2:
    ZOLT_DROP_PAIR
    ret
    .size zoltMonoSectionBands, .-zoltMonoSectionBands

    .purgem ZOLT_SECTION_STEP
    .purgem ZOLT_LOAD_PAIR
    .purgem ZOLT_DROP_PAIR
)");

extern "C" {
void zoltStereoSectionBands(const long double* q, const double* input, double* bands, std::size_t frames);
void zoltMonoSectionBands(const long double* q, const double* centre, double* bands, std::size_t count);
}

void stereoSectionBands(const SectionPair& pair, const double* input, double* bands, std::size_t frames)
{
    zoltStereoSectionBands(pair.q, input, bands, frames);
}

void monoSectionBands(const SectionPair& pair, const double* centre, double* bands, std::size_t count)
{
    zoltMonoSectionBands(pair.q, centre, bands, count);
}
