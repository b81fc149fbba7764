// The loop of emitRunX87 (kernels/x86_64/emit_x87.h). Arguments (System V): rdi the run, rsi the
// count. Per position, in the engine's order:
//   centre = common + acc                         (rounded to double)
//   low, high = the two sections on centre        (kernels/x86_64/sections_x87.inc)
//   outLeft = (((left - common) - acc) + low) + high, outRight likewise (rounded to double)
//   acc[p] = acc[hop + p] + common[hop + p]       (rounded to float, as each below)
//   acc[hop + p] = acc[2 hop + p] + common[2 hop + p]
//   acc[2 hop + p] = common[3 hop + p]            (a copy of the bits)
// Registers: rsi centre, rdx bands, r8 left, r9 right, r10 the common values of the first two
// hops (forward, 8 bytes a position), rdi those of the last two (backward), r11 acc, rax out,
// rcx the count. 32768 and 65536 are one and two hops of floats in bytes; the common values sit
// 8 bytes apart, so one and two hops of them are 65536 and 131072 bytes (less one position for
// the position before the pointers).
// Each position's values come in that order; the outputs and overlap-add of a position are
// formed after the next position's sections, which read nothing they write.

#include "kernels/x86_64/sections_x87.inc"

// The centre value and both sections of the position at the pointers.
    .macro EMIT_HEAD
    flds (%r10)
    fadds (%r11)
    fstpl (%rsi)
    ZOLT_LOW_STEP 0, 8, 0, 16
    ZOLT_HIGH_STEP 0, 8, 8, 16
    .endm

// The outputs and the overlap-add of the position before the pointers. The loop runs it after
// the next position's sections: it waits for the bands of its own position, and placed after
// them it would hold up the start of the next recursion step.
    .macro EMIT_TAIL
    flds -4(%r8)
    fsubs -8(%r10)
    fsubs -4(%r11)
    faddl -16(%rdx)
    faddl -8(%rdx)
    fstpl -16(%rax)
    flds -4(%r9)
    fsubs -8(%r10)
    fsubs -4(%r11)
    faddl -16(%rdx)
    faddl -8(%rdx)
    fstpl -8(%rax)
    flds 32764(%r11)
    fadds 65528(%r10)
    fstps -4(%r11)
    flds 65532(%r11)
    fadds 8(%rdi)
    fstps 32764(%r11)
    movss -65528(%rdi),%xmm0
    movss %xmm0,65532(%r11)
    .endm

    .macro EMIT_NEXT
    add $4,%r8
    add $4,%r9
    add $8,%r10
    sub $8,%rdi
    add $4,%r11
    add $8,%rsi
    add $16,%rdx
    add $16,%rax
    .endm

    .text
    .p2align 4
    .globl zoltEmitRun
    .hidden zoltEmitRun
    .type zoltEmitRun, @function
zoltEmitRun:
    mov %rsi,%rcx
    mov 96(%rdi),%r8
    mov 104(%rdi),%r9
    mov 112(%rdi),%r10
    mov 128(%rdi),%r11
    mov 136(%rdi),%rsi
    mov 144(%rdi),%rdx
    mov 152(%rdi),%rax
    ZOLT_LOAD_PAIR
    mov 120(%rdi),%rdi
    test %rcx,%rcx
    je 2f
    EMIT_HEAD
    EMIT_NEXT
    dec %rcx
    je 3f
    .p2align 4
1:
    EMIT_HEAD
    EMIT_TAIL
    EMIT_NEXT
    dec %rcx
    jne 1b
3:
    EMIT_TAIL
2:
    ZOLT_DROP_PAIR
    ret
    .size zoltEmitRun, .-zoltEmitRun

    .section .note.GNU-stack,"",@progbits
