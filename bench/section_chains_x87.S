// The floor under the spectral emit loop, for bench/emit_bench.cpp: the two sections'
// recursions alone, each step as the emit loop runs it (kernels/x86_64/sections_x87.inc), with
// no centre sum, outputs or overlap-add. Arguments (System V): rdi the six quotients (a
// SectionPair), rsi the centre values (two of history before), rdx the (low, high) bands (two
// pairs of history before), rcx the count.

#include "kernels/x86_64/sections_x87.inc"

    .text
    .p2align 4
    .globl zoltBenchSectionChains
    .type zoltBenchSectionChains, @function
zoltBenchSectionChains:
    ZOLT_LOAD_PAIR
    test %rcx,%rcx
    je 2f
    .p2align 4
1:
    ZOLT_LOW_STEP 0, 8, 0, 16
    ZOLT_HIGH_STEP 0, 8, 8, 16
    add $8,%rsi
    add $16,%rdx
    dec %rcx
    jne 1b
2:
    ZOLT_DROP_PAIR
    ret
    .size zoltBenchSectionChains, .-zoltBenchSectionChains

    .section .note.GNU-stack,"",@progbits
