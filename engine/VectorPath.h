#pragma once

// The instruction sets the multi-block routines of FEAL-N, DES and IDEA can
// use. Each is chosen while the program runs, by what the processor offers, so
// one build runs on any x86-64 (and on other processors with the portable
// code alone).
namespace tessaro::engine {

// Narrowest first; a path includes every one before it.
enum class VectorPath : int
{
    Portable = 0, // plain C++ only
    Sse2 = 1,     // 128-bit registers (every x86-64)
    Avx2 = 2,     // 256-bit registers
    Avx512 = 3,   // 512-bit registers, AVX-512 F and BW
};

// Whether this processor (and its operating system) runs `path`.
bool VectorPathSupported(VectorPath path);

// The widest path this processor runs: what FealBlocks, DesBlocks and
// IdeaBlocks use unless told otherwise.
VectorPath BestVectorPath();

// `path`, or the widest supported path below it: a request for a path the
// processor lacks never reaches an instruction it cannot run.
VectorPath UsableVectorPath(VectorPath path);

// "portable", "sse2", "avx2" or "avx512".
const char* VectorPathName(VectorPath path);

} // namespace tessaro::engine
