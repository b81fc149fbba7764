#pragma once

// Denormal numbers flushed to zero while a block runs: a decaying tail or a near-silent input
// would otherwise take the slow path of the floating-point unit in every multiply. The
// control register is restored afterwards, so that the host's own code sees its own mode.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>

struct DenormalGuard {
    unsigned saved;
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }  // flush to zero, denormals are zero
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

#elif defined(__aarch64__)

struct DenormalGuard {
    unsigned long saved;
    DenormalGuard()
    {
        __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
        __asm__ volatile("msr fpcr, %0" : : "r"(saved | (1ul << 24)));  // FZ
    }
    ~DenormalGuard() { __asm__ volatile("msr fpcr, %0" : : "r"(saved)); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

#else

// Elsewhere the engine runs in the processor's default mode.
struct DenormalGuard {};

#endif
