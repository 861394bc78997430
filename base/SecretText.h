#pragma once

#include <string.h>
#include <string>

namespace tessaro::platform {

// Overwrites every byte `text` holds, its whole capacity included, and
// empties it: a key text must not stay behind in memory that is freed or
// reused.
inline void ClearSecret(std::string& text)
{
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace tessaro::platform
