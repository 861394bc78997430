#pragma once

#include <cstddef>
#include <string.h>
#include <string>

// Wiping secrets (key texts, the bytes made from them) in a way the compiler
// keeps even when the memory is freed right after.
namespace tessaro::base {

// Overwrites every byte `text` holds, its whole capacity included, and
// empties it: a key text must not stay behind in memory that is freed or
// reused.
inline void ClearSecret(std::string& text)
{
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// Overwrites the elements `buffer` holds with zero bytes and keeps its size:
// any buffer with data() and size() over its own storage (a QByteArray, a
// QString, a std::vector). A buffer that shares its storage with others
// takes a copy of its own first, as it does for any write, and only that copy
// is overwritten.
template <typename Buffer> void WipeSecret(Buffer& buffer)
{
    explicit_bzero(buffer.data(), size_t(buffer.size()) * sizeof *buffer.data());
}

} // namespace tessaro::base
