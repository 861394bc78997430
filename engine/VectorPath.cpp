/*
 * Finds the widest instruction set the processor runs and holds requests within it. The answer is
 * worked out on the first call and kept, and both the support test and the fallback compare paths
 * as integers, so the enum must stay ordered narrowest first.
 */
#include "VectorPath.h"

#include "TargetRegion.h"

namespace tessaro::engine {
namespace {

VectorPath Detect()
{
#if TESSARO_X86_VECTOR
    // The checks include the operating system's consent (XCR0) to the wider
    // register state, not only the processor's feature bits.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
        return VectorPath::Avx512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return VectorPath::Avx2;
    }
    return VectorPath::Sse2;
#else
    return VectorPath::Portable;
#endif
}

} // namespace

VectorPath BestVectorPath()
{
    static const VectorPath best = Detect();
    return best;
}

bool VectorPathSupported(VectorPath path)
{
    return int(path) >= int(VectorPath::Portable) && int(path) <= int(BestVectorPath());
}

VectorPath UsableVectorPath(VectorPath path)
{
    if (int(path) < int(VectorPath::Portable)) {
        return VectorPath::Portable;
    }
    // With Avx2 the best, a request for Avx512 gives Avx2, while one for Sse2 stays Sse2.
    return VectorPathSupported(path) ? path : BestVectorPath();
}

const char* VectorPathName(VectorPath path)
{
    switch (path) {
    case VectorPath::Portable:
        return "portable";
    case VectorPath::Sse2:
        return "sse2";
    case VectorPath::Avx2:
        return "avx2";
    case VectorPath::Avx512:
        return "avx512";
    }
    return "unknown";
}

} // namespace tessaro::engine
