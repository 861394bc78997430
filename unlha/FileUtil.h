#pragma once

#include "platform/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaro::unlha {

// Whole writes and single reads that go on after interrupts.
using platform::ReadSome;
using platform::WriteAll;

// The directory part of `path` ("." when it has none) and its last part.
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// A random suffix for temporary names.
std::string RandomSuffix();

} // namespace tessaro::unlha
