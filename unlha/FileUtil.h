#pragma once

#include "Status.h"
#include "base/UniqueFd.h"
#include "platform/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace tessaro::unlha {

// Whole writes and single reads that go on after interrupts.
using platform::ReadSome;
using platform::WriteAll;

// Archives and the files put into them stay below 4 GiB: the format keeps
// sizes in 32 bits.
inline constexpr uint64_t kSizeLimit = uint64_t{1} << 32;

// Opens a regular file for reading (never blocking on a FIFO) and takes its
// status.
Status OpenRegular(const std::string& path, base::UniqueFd& fd, struct stat& st);

// OpenRegular for a file below kSizeLimit.
Status OpenRegularBelowLimit(const std::string& path, base::UniqueFd& fd, struct stat& st);

// The directory part of `path` ("." when it has none) and its last part.
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// A random suffix for temporary names.
std::string RandomSuffix();

} // namespace tessaro::unlha
