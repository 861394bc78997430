#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tessaro::cli {

// Prints, for each file, its registration row and what the file information
// page shows for it. Returns 0, or 11 when some path was not a readable
// regular file.
int RunInfo(const std::vector<std::string>& paths, std::FILE* out);

} // namespace tessaro::cli
