#pragma once

// Reading and writing whole buffers through file descriptors. An interrupted
// call (EINTR) is made again; a write that stores less than asked goes on
// with the rest, so a disk that fills up, a file size limit or a full
// non-blocking pipe ends in the failing call's own errno, never in a short
// file taken for a whole one. And what the durable writes and the run both
// need to know of paths: the file system's limits, whether a name is taken,
// a path's normal form.

#include "base/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tessaro::platform {

// The file system's own limits on a name and on a whole path, in bytes.
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr size_t kMaxPathBytes = 4095;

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

// True when something exists under `path` (a dangling link included).
bool PathExists(const std::filesystem::path& path);

// The text of `path` in normal form, as lexically_normal gives it: the key
// under which a run holds an output's name. The paths a run makes are mostly
// normal already; those are taken as they stand, without splitting them.
std::string NormalPathText(const std::filesystem::path& path);
// Opens `path` for reading if it is a regular file, never waiting: a FIFO or a
// device is opened without blocking, seen for what it is and closed again.
// The descriptor (blocking again), with the file's status in `status`; else
// -1 with `error` set to an errno value, or to kNotRegularFile.
inline constexpr int kNotRegularFile = -1;
base::UniqueFd OpenRegularFile(const char* path, int& error, struct stat* status = nullptr);

} // namespace tessaro::platform
