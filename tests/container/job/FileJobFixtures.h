#pragma once

// What the file-job tests share: times, a file's status, little-endian
// fields and a container made for a test.

#include "base/ByteOrder.h"
#include "container/job/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaro::test {

using Names = std::set<std::string>;

inline constexpr time_t kSourceTime = 1234567890;

inline void SetTimes(const std::filesystem::path& path, time_t time)
{
    const struct timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline struct stat StatOf(const std::filesystem::path& path)
{
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st;
}

// The little-endian field at `at`; `b` must hold four bytes there.
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return base::ReadLe32(b.data() + at);
}

// A container "made.QAV" in `dir` of 3000 random bytes under `key`, its
// source removed.
inline std::filesystem::path MakeContainer(const TempDir& dir, const std::string& key)
{
    const auto source = dir.Write("made.txt", RandomBytes(3000, 2));
    container::JobSettings settings;
    settings.EditKeyText = key;
    const auto container = EncryptOne(source, settings);
    std::filesystem::remove(source);
    return container;
}

} // namespace tessaro::test
