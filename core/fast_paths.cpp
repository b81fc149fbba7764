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
    return vectorPathAvailable(VectorPath::avx2) ? VectorPath::avx2 : VectorPath::sse2;
#endif
}
