#pragma once

#include <string>

namespace tessaro::platform {

// Replaces every control character (below 0x20, and 0x7F) of a name taken
// from a file by "_": a header or an archive could otherwise name a file with
// line feeds or terminal escape sequences. Bytes of multi-byte UTF-8
// characters are never below 0x80, so they stay whole.
void ReplaceControlCharacters(std::string& name);

} // namespace tessaro::platform
