#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::unlha {

// The path a member header names, read from the header's own bytes (the
// reader library tidies paths on its own, which would hide a hostile name):
// the name field of a level 0/1 header or the file-name extended header, and
// the directory extended header. Separators are "\" (never the second byte of
// a CP932 double-byte character), "/" and, in the directory header, 0xFF.
//
// Fills `components` with the UTF-8 form of each part of the path, empty and
// "." parts dropped, control characters made "_". Returns false, with the reason, for a header that
// cannot be read, an absolute path or drive, a ".." part, a NUL byte, or a part longer than a file
// name may be.
bool ParseMemberPath(const uint8_t* raw, size_t size, std::vector<std::string>& components,
                     std::string& reason);

} // namespace tessaro::unlha
