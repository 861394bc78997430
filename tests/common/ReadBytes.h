#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tessaro::test {

// For a test that goes on to look at bytes of a file: reads it into `out`,
// and fails, saying why, unless the file exists and holds at least `size`
// bytes. Use as ASSERT_TRUE(ReadAtLeast(path, size, bytes)).
inline ::testing::AssertionResult ReadAtLeast(const std::filesystem::path& path, size_t size,
                                              std::vector<uint8_t>& out)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return ::testing::AssertionFailure() << path << " is not there";
    }
    out = ReadAll(path);
    if (out.size() < size) {
        return ::testing::AssertionFailure()
               << path << " holds " << out.size() << " bytes, fewer than " << size;
    }
    return ::testing::AssertionSuccess();
}

// All bytes of the open file `fd`, whatever became of its name.
inline std::vector<uint8_t> ReadOpenFile(int fd)
{
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
        at += n;
    }
}

} // namespace tessaro::test
