#pragma once

#include "TargetRegion.h"
#include "VectorPath.h"

#include <cstddef>
#include <cstdint>

// The choice among the multi-block routines of a cipher written once for
// FEAL-N and IDEA. `Paths` names that cipher's routines for one key form
// `Key`: kMinGroupBlocks (below it, single blocks are cheaper than a padded
// group), OneBlock, and the sliced routines of each instruction set:
// Avx512Groups and Avx2Groups (whole groups only; return how many blocks
// they took), Sse2Blocks and PortableBlocks (every block, the rest padded).
namespace tessaro::engine {

template <class Paths, class Key>
void SlicedDispatch(int rounds, uint8_t* blocks, size_t count, const Key* key, VectorPath path)
{
    if (count < Paths::kMinGroupBlocks) {
        for (size_t i = 0; i < count; ++i) {
            Paths::OneBlock(rounds, blocks + 8 * i, key);
        }
        return;
    }
#if TESSARO_X86_VECTOR
    // The widest groups first; what is left over goes to the narrower ones.
    size_t done = 0;
    switch (UsableVectorPath(path)) {
    case VectorPath::Avx512:
        done += Paths::Avx512Groups(rounds, blocks, count, key);
        [[fallthrough]];
    case VectorPath::Avx2:
        done += Paths::Avx2Groups(rounds, blocks + 8 * done, count - done, key);
        [[fallthrough]];
    case VectorPath::Sse2:
        Paths::Sse2Blocks(rounds, blocks + 8 * done, count - done, key);
        return;
    case VectorPath::Portable:
        break;
    }
#else
    (void)path;
#endif
    Paths::PortableBlocks(rounds, blocks, count, key);
}

} // namespace tessaro::engine
