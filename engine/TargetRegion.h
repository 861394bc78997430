#pragma once

// Regions of code compiled for a wider instruction set than the build's own,
// so that the build needs no global -mavx2 and still runs on any x86-64: every
// function defined between TESSARO_TARGET_BEGIN("avx2") and TESSARO_TARGET_END
// may use AVX2, and is only called after VectorPath has found it supported.
// Headers are included before a region, never inside one, so that no inline
// function of a library is compiled for the wider set.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) &&                            \
    !defined(TESSARO_PORTABLE_ONLY)
#define TESSARO_X86_VECTOR 1
#else
#define TESSARO_X86_VECTOR 0
#endif

#define TESSARO_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define TESSARO_TARGET_BEGIN(isa)                                                                  \
    TESSARO_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define TESSARO_TARGET_END TESSARO_PRAGMA(clang attribute pop)
#else
#define TESSARO_TARGET_BEGIN(isa) TESSARO_PRAGMA(GCC push_options) TESSARO_PRAGMA(GCC target(isa))
#define TESSARO_TARGET_END TESSARO_PRAGMA(GCC pop_options)
#endif
