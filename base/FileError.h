#pragma once

#include <filesystem>

namespace tessaro::base {

// What a step on files ended with: 0, or the errno value it failed with and
// the file or directory that error concerns.
struct [[nodiscard]] FileError
{
    int error = 0;              // 0 when the step succeeded
    std::filesystem::path path; // empty when the step succeeded

    bool Failed() const { return error != 0; }
};

} // namespace tessaro::base
