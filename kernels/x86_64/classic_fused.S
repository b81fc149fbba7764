// The loop of zoltClassicFusedPairs (kernels/x86_64/classic_fused.h): the four sections of
// two frames at a time in x87 code, as in kernels/x86_64/sections_x87.S, with the default-mix
// remix of the pair two before in AVX2 lanes spread among the section steps, so that the
// processor runs it beside the x87 recursion (as one block after the steps it would wait for
// them). The remix is ClassicKernel<Avx2>::remix<true> (kernels/x86_64/classic_lanes.h),
// operation for operation and in its operand order, with both acceptance tests of each value
// (exact sums, then the interval) evaluated at once; instead of falling back it stores the
// mask of the lanes whose middle band and output both passed, and its caller computes every
// pair whose mask is not 15 again.
//
// Arguments (System V): rdi the constants (FusedConstants), rsi the input of the first frame,
// rdx its first band, rcx the number of pairs (at least 1), r8 the outputs, r9 the masks.
// ymm15 holds the magnitude mask; the other constants are read from (%rdi).

#include "kernels/x86_64/sections_x87.inc"

#define ABS_MASK 96
#define TINY 128
#define ROUNDING_SCALE 160
#define TIMES_1024 192
#define BELOW_ONE 224
#define EXPONENT_MASK 256
#define SIGNIFICAND_SHIFT 288
#define WEIGHT_LEFT 320
#define WEIGHT_RIGHT 352

    .macro SECTIONS_PAIR
    ZOLT_LOW_STEP 0, 16, 0, 32
    ZOLT_LOW_STEP 8, 16, 8, 32
    ZOLT_HIGH_STEP 0, 16, 16, 32
    ZOLT_HIGH_STEP 8, 16, 24, 32
    ZOLT_LOW_STEP 16, 16, 32, 32
    ZOLT_LOW_STEP 24, 16, 40, 32
    ZOLT_HIGH_STEP 16, 16, 48, 32
    ZOLT_HIGH_STEP 24, 16, 56, 32
    .endm

// The interval test of X::certified: ok gains the lanes where |r| + 2^-64 magnitude (with
// margin) lies below half the gap at |value| (absValue); r and t are overwritten, t may be
// absValue.
    .macro INTERVAL_TEST absValue, magnitude, r, t, ok
    vandpd %ymm15,\r,\r
    vfmadd231pd ROUNDING_SCALE(%rdi),\magnitude,\r
    vmulpd BELOW_ONE(%rdi),\absValue,\t
    vandpd EXPONENT_MASK(%rdi),\t,\t
    vpsubq SIGNIFICAND_SHIFT(%rdi),\t,\t
    vcmppd $0x11,\t,\r,\r
    vorpd \r,\ok,\ok
    .endm

// The remix of the pair lag pairs before the pointers (input at -32 lag(%rsi), bands at
// -64 lag(%rdx); outputs to (%r8), the mask to (%r9)), in eight parts to place among the
// section steps.
    .macro REMIX_PART1 lag
    vmovupd -32*\lag(%rsi),%ymm0            // in
    vmovupd -64*\lag(%rdx),%ymm1            // y0
    vmovupd 32-64*\lag(%rdx),%ymm2          // y1
    vperm2f128 $0x20,%ymm2,%ymm1,%ymm3      // low
    vperm2f128 $0x31,%ymm2,%ymm1,%ymm4      // high
    vandpd %ymm15,%ymm3,%ymm1               // |low|
    vandpd %ymm15,%ymm4,%ymm2               // |high|
    vminpd %ymm2,%ymm1,%ymm5                // outer
    vaddpd %ymm2,%ymm1,%ymm1                // outerSum
    // mid = (in - low) - high as a double-double, rounded with its remainder r
    vsubpd %ymm3,%ymm0,%ymm2                // s1 = in - low
    vsubpd %ymm0,%ymm2,%ymm6                // yy = s1 - in
    vsubpd %ymm6,%ymm2,%ymm7
    .endm

    .macro REMIX_PART2 lag
    vsubpd %ymm7,%ymm0,%ymm7                // in - (s1 - yy)
    vaddpd %ymm6,%ymm3,%ymm6                // low + yy
    vsubpd %ymm6,%ymm7,%ymm7                // e1
    vsubpd %ymm4,%ymm2,%ymm6                // s2 = s1 - high
    vsubpd %ymm2,%ymm6,%ymm8                // yy = s2 - s1
    vsubpd %ymm8,%ymm6,%ymm9
    vsubpd %ymm9,%ymm2,%ymm9                // s1 - (s2 - yy)
    vaddpd %ymm8,%ymm4,%ymm8                // high + yy
    vsubpd %ymm8,%ymm9,%ymm9                // e2
    vaddpd %ymm9,%ymm7,%ymm7                // lo = e1 + e2
    vaddpd %ymm7,%ymm6,%ymm8                // mid = s2 + lo
    vsubpd %ymm6,%ymm8,%ymm9
    .endm

    .macro REMIX_PART3 lag
    vsubpd %ymm9,%ymm7,%ymm9                // r = lo - (mid - s2)
    // exact sums: |in| + outerSum below 1024 min(|in|, outer)
    vandpd %ymm15,%ymm0,%ymm0               // |in|
    vaddpd %ymm1,%ymm0,%ymm6
    vminpd %ymm5,%ymm0,%ymm0
    vmulpd TIMES_1024(%rdi),%ymm0,%ymm0
    vcmppd $0x11,%ymm0,%ymm6,%ymm0
    // or the interval: |r| + 2^-64 ((|s1| + tiny) + |mid|) below half the gap at |mid|
    vandpd %ymm15,%ymm8,%ymm6               // |mid|
    vandpd %ymm15,%ymm2,%ymm2
    vaddpd TINY(%rdi),%ymm2,%ymm2
    vaddpd %ymm6,%ymm2,%ymm2
    INTERVAL_TEST %ymm6, %ymm2, %ymm9, %ymm7, %ymm0    // the middle bands that passed
    .endm

    .macro REMIX_PART4 lag
    // out = ((wL midL + wR midR) + low) + high: exact products, three sums
    vunpcklpd %ymm8,%ymm8,%ymm6             // midL
    vunpckhpd %ymm8,%ymm8,%ymm7             // midR
    vmulpd WEIGHT_LEFT(%rdi),%ymm6,%ymm2
    vmulpd WEIGHT_RIGHT(%rdi),%ymm7,%ymm9
    vaddpd %ymm9,%ymm2,%ymm10               // ch
    vsubpd %ymm2,%ymm10,%ymm11
    vsubpd %ymm11,%ymm10,%ymm12
    .endm

    .macro REMIX_PART5 lag
    vsubpd %ymm12,%ymm2,%ymm12
    vsubpd %ymm11,%ymm9,%ymm11
    vaddpd %ymm11,%ymm12,%ymm2              // ce
    vaddpd %ymm3,%ymm10,%ymm9               // eh = ch + low
    vsubpd %ymm10,%ymm9,%ymm11
    vsubpd %ymm11,%ymm9,%ymm12
    vsubpd %ymm12,%ymm10,%ymm12
    vsubpd %ymm11,%ymm3,%ymm11
    vaddpd %ymm11,%ymm12,%ymm12             // ee
    vaddpd %ymm12,%ymm2,%ymm2               // ce + ee
    vaddpd %ymm4,%ymm9,%ymm11               // fh = eh + high
    vsubpd %ymm9,%ymm11,%ymm12
    .endm

    .macro REMIX_PART6 lag
    vsubpd %ymm12,%ymm11,%ymm13
    vsubpd %ymm13,%ymm9,%ymm13
    vsubpd %ymm12,%ymm4,%ymm12
    vaddpd %ymm12,%ymm13,%ymm13             // fe
    vaddpd %ymm13,%ymm2,%ymm2               // lo = (ce + ee) + fe
    vaddpd %ymm2,%ymm11,%ymm12              // o = fh + lo
    vsubpd %ymm11,%ymm12,%ymm13
    vsubpd %ymm13,%ymm2,%ymm13              // r = lo - (o - fh)
    // exact sums: (|midL| + |midR|) + outerSum below 1024 min(min(|midL|, |midR|), outer)
    vandpd %ymm15,%ymm6,%ymm6
    vandpd %ymm15,%ymm7,%ymm7
    vaddpd %ymm7,%ymm6,%ymm2
    vaddpd %ymm1,%ymm2,%ymm2
    .endm

    .macro REMIX_PART7 lag
    vminpd %ymm7,%ymm6,%ymm6
    vminpd %ymm5,%ymm6,%ymm6
    vmulpd TIMES_1024(%rdi),%ymm6,%ymm6
    vcmppd $0x11,%ymm6,%ymm2,%ymm2
    // or the interval: magnitude (|ch| + |eh|) + (|o| + tiny)
    vandpd %ymm15,%ymm12,%ymm3              // |o|
    vandpd %ymm15,%ymm10,%ymm10
    vandpd %ymm15,%ymm9,%ymm9
    vaddpd %ymm9,%ymm10,%ymm10
    vaddpd TINY(%rdi),%ymm3,%ymm4
    vaddpd %ymm4,%ymm10,%ymm10
    .endm

    .macro REMIX_PART8 lag
    INTERVAL_TEST %ymm3, %ymm10, %ymm13, %ymm3, %ymm2  // the outputs that passed
    vandpd %ymm2,%ymm0,%ymm0
    vmovupd %ymm12,(%r8)
    vmovmskpd %ymm0,%eax
    movb %al,(%r9)
    .endm

    .macro REMIX_PAIR lag
    REMIX_PART1 \lag
    REMIX_PART2 \lag
    REMIX_PART3 \lag
    REMIX_PART4 \lag
    REMIX_PART5 \lag
    REMIX_PART6 \lag
    REMIX_PART7 \lag
    REMIX_PART8 \lag
    .endm

// The sections of the pair at the pointers and the remix of the pair lag pairs before.
    .macro SECTIONS_REMIX lag
    ZOLT_LOW_STEP 0, 16, 0, 32
    REMIX_PART1 \lag
    ZOLT_LOW_STEP 8, 16, 8, 32
    REMIX_PART2 \lag
    ZOLT_HIGH_STEP 0, 16, 16, 32
    REMIX_PART3 \lag
    ZOLT_HIGH_STEP 8, 16, 24, 32
    REMIX_PART4 \lag
    ZOLT_LOW_STEP 16, 16, 32, 32
    REMIX_PART5 \lag
    ZOLT_LOW_STEP 24, 16, 40, 32
    REMIX_PART6 \lag
    ZOLT_HIGH_STEP 16, 16, 48, 32
    REMIX_PART7 \lag
    ZOLT_HIGH_STEP 24, 16, 56, 32
    REMIX_PART8 \lag
    .endm

    .macro NEXT_PAIR
    add $32,%rsi
    add $64,%rdx
    .endm

    .text
    .p2align 4
    .globl zoltClassicFusedPairs
    .hidden zoltClassicFusedPairs
    .type zoltClassicFusedPairs, @function
zoltClassicFusedPairs:
    vmovapd ABS_MASK(%rdi),%ymm15
    ZOLT_LOAD_PAIR
    SECTIONS_PAIR
    NEXT_PAIR
    dec %rcx
    je 3f
    SECTIONS_PAIR
    NEXT_PAIR
    dec %rcx
    je 2f
    // Two pairs behind the sections: the x87 stores of their bands have left the store queue
    // by the time the vector loads read them.
    .p2align 4
1:
    SECTIONS_REMIX 2
    NEXT_PAIR
    add $32,%r8
    inc %r9
    dec %rcx
    jne 1b
2:
    REMIX_PAIR 2
    add $32,%r8
    inc %r9
3:
    REMIX_PAIR 1
    ZOLT_DROP_PAIR
    vzeroupper
    ret
    .size zoltClassicFusedPairs, .-zoltClassicFusedPairs

// The remix alone over given bands (the tests' way to reach it with chosen values): the same
// arguments less the sections; rsi and rdx point at the first pair's input and bands.
    .p2align 4
    .globl zoltClassicFusedRemix
    .hidden zoltClassicFusedRemix
    .type zoltClassicFusedRemix, @function
zoltClassicFusedRemix:
    vmovapd ABS_MASK(%rdi),%ymm15
1:
    NEXT_PAIR
    REMIX_PAIR 1
    add $32,%r8
    inc %r9
    dec %rcx
    jne 1b
    vzeroupper
    ret
    .size zoltClassicFusedRemix, .-zoltClassicFusedRemix

    .section .note.GNU-stack,"",@progbits
