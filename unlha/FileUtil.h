#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaro::unlha {

// Writes all of `data` to `fd`, going on after short writes and interrupts.
// Returns false with errno set on failure.
bool WriteAll(int fd, const uint8_t* data, size_t size);

// Reads up to `size` bytes, going on after interrupts; -1 on error.
long ReadSome(int fd, uint8_t* data, size_t size);

// The directory part of `path` ("." when it has none) and its last part.
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// A random suffix for temporary names.
std::string RandomSuffix();

} // namespace tessaro::unlha
