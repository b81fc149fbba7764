#pragma once

// Which implementation of a kernel runs: the plain long double form that defines the
// results, or one of the vector forms that give the same bits faster.
enum class VectorPath { plain, sse2, avx2 };

// plain and sse2 run everywhere on x86-64; avx2 needs a processor with AVX2 and FMA.
bool vectorPathAvailable(VectorPath path);

// What the programs run: avx2 where the processor has it, otherwise plain (the faster of the
// two without AVX2); plain in a build that defines ZOLT_PLAIN_PATHS.
VectorPath fastestVectorPath();
