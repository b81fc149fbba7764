#pragma once

// The one way the kernels compile for AVX2: the functions between ZOLT_AVX2_BEGIN and
// ZOLT_AVX2_END take the target avx2,fma, and run only after kernels/dispatch.cpp has checked
// the processor. Everything a region's code includes from outside it (the standard library,
// the intrinsics, shared headers) is included before ZOLT_AVX2_BEGIN, so that no inline code
// shared with the baseline translation units picks up AVX2 instructions. clang has no target
// pragma; its attribute pragma gives the same functions the same target. ZOLT_AVX2_TARGET is
// defined inside a region, for code that chooses its AVX2 form (clang does not define
// __AVX2__ there).

#if defined(__clang__)
#define ZOLT_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define ZOLT_AVX2_END _Pragma("clang attribute pop")
#else
#define ZOLT_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define ZOLT_AVX2_END _Pragma("GCC pop_options")
#endif
