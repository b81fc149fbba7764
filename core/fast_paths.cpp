#include "core/fast_paths.h"

bool vectorPathAvailable(VectorPath path)
{
    switch (path) {
    case VectorPath::plain:
    case VectorPath::sse2: return true;
    case VectorPath::avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }
    return false;
}

VectorPath fastestVectorPath()
{
#ifdef ZOLT_PLAIN_PATHS
    return VectorPath::plain;
#else
    // Without fused multiply-add the double-double products take Dekker's splits, and the
    // SSE2 form ends up slower than the long double one (bench/classic_bench): it is kept, and
    // tested, as the baseline of the vector code, but a processor without AVX2 runs plain.
    return vectorPathAvailable(VectorPath::avx2) ? VectorPath::avx2 : VectorPath::plain;
#endif
}
