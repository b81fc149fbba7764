#pragma once

// The mask engine's passes over a frame or its bins in AVX2's wider lanes where the processor
// has them: the same operations in the same order (the build contracts nothing), so the same
// bits either way. The passes over the bins, whose arithmetic is what they take, and those that
// window pairs (AVX-512 spreads a window value over a pair's lanes in one permute) have
// AVX-512's lanes too.

#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define FRAME_PASS __attribute__((target_clones("avx2", "default")))
#define BIN_PASS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define FRAME_PASS
#define BIN_PASS
#endif
