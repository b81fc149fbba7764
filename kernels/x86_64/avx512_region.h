#pragma once

// The AVX-512 form of avx2_region.h: the functions between ZOLT_AVX512_BEGIN and ZOLT_AVX512_END
// take the target avx2,fma,avx512f,avx512dq,avx512vl and run only after kernels/dispatch.cpp has
// checked the processor; what a region includes from outside is included before it.

#if defined(__clang__)
// _Pragma takes one string literal: the line is long.
#define ZOLT_AVX512_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,fma,avx512f,avx512dq,avx512vl\"))), apply_to = function)")
#define ZOLT_AVX512_END _Pragma("clang attribute pop")
#else
#define ZOLT_AVX512_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma,avx512f,avx512dq,avx512vl\")")
#define ZOLT_AVX512_END _Pragma("GCC pop_options")
#endif
