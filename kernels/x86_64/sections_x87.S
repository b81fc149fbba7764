// The block loop of stereoSectionBands. Arguments (System V): rdi the six quotients, rsi the
// input of the first frame, rdx its first band, rcx the count; see kernels/x86_64/sections_x87.inc.

#include "kernels/x86_64/sections_x87.inc"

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
    ZOLT_LOW_STEP 0, 16, 0, 32
    ZOLT_LOW_STEP 8, 16, 8, 32
    ZOLT_HIGH_STEP 0, 16, 16, 32
    ZOLT_HIGH_STEP 8, 16, 24, 32
    add $16,%rsi
    add $32,%rdx
    dec %rcx
    jne 1b
2:
    ZOLT_DROP_PAIR
    ret
    .size zoltStereoSectionBands, .-zoltStereoSectionBands

    .section .note.GNU-stack,"",@progbits
