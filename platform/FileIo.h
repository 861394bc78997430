#pragma once

// Reading and writing whole buffers through file descriptors. An interrupted
// call (EINTR) is made again; a write that stores less than asked goes on
// with the rest, so a disk that fills up, a file size limit or a full
// non-blocking pipe ends in the failing call's own errno, never in a short
// file taken for a whole one.

#include "UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace tessaro::platform {

// One read of up to `size` bytes, made again while interrupted: the count
// read (0 at the end), or -1 with errno set.
ssize_t ReadSome(int fd, void* data, size_t size);

// Reads until `size` bytes are in or the file ends: the count read (less
// than `size` only at the end), or -1 with errno set by the failing read.
ssize_t ReadFull(int fd, void* data, size_t size);

// ReadFull at `offset`, leaving the file position as it is.
ssize_t ReadFullAt(int fd, void* data, size_t size, int64_t offset);

// Writes all `size` bytes: true, or false with errno set by the failing
// write (EIO when a write stored nothing without an error).
[[nodiscard]] bool WriteAll(int fd, const void* data, size_t size);

// WriteAll at `offset`, leaving the file position as it is.
[[nodiscard]] bool WriteAllAt(int fd, const void* data, size_t size, int64_t offset);

// Opens `path` for reading if it is a regular file, never waiting: a FIFO or a
// device is opened without blocking, seen for what it is and closed again.
// The descriptor (blocking again), with the file's status in `status`; else
// -1 with `error` set to an errno value, or to kNotRegularFile.
inline constexpr int kNotRegularFile = -1;
UniqueFd OpenRegularFile(const char* path, int& error, struct stat* status = nullptr);

} // namespace tessaro::platform
