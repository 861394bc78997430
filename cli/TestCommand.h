#pragma once

#include "CliOptions.h"

#include <cstdio>
#include <string>

namespace tessaro::cli {

// `test`: checks every container named (directories with their
// subdirectories) under the key `keyText` (UTF-8; unused with the key file
// method) and writes nothing. One line per file on standard error, and on
// `porcelain` when given. Returns the exit status: 0 all sound, 6 a key
// check failed, 11 a container is damaged or a path was passed over, 5, 7 or
// 9 when a file could not be read, memory or the archiver was missing, 130
// when interrupted; the first of these that applies from the last.
int RunTest(const CliOptions& options, const std::string& keyText, std::FILE* porcelain);

} // namespace tessaro::cli
