#pragma once

// For the round functions of the chained routines: inlined into their loop,
// a block stays in registers from round to round and from stage to stage; a
// call would pass it through memory.
#if defined(__GNUC__) || defined(__clang__)
#define TESSARO_FORCE_INLINE inline __attribute__((always_inline))
#else
#define TESSARO_FORCE_INLINE inline
#endif
