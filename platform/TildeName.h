#pragma once

#include <string>

namespace tessaro::platform {

// One step of the automatic renaming of a taken file name: the name without
// its extension (everything up to the last ".") gets "~0" appended when it
// holds no "~"; otherwise what follows its last "~" is replaced by `counter`
// in decimal, and the counter goes up by one. The extension stays. Starting
// from "report.txt" with the counter at 0, repeated steps give
// "report~0.txt", "report~0.txt", "report~1.txt", "report~2.txt", ...
std::string NextTildeName(const std::string& fileName, int& counter);

} // namespace tessaro::platform
