#pragma once

// tessaro-cli run with the fault shim preloaded (see FaultShim.cpp), for the
// tests of what a failing system call or a power cut leaves on the disk.
#include "ProgramRun.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::test {

using ShimSwitches = std::vector<std::pair<std::string, std::string>>;

// Runs tessaro-cli with `args` and `input` in `cwd`, the shim preloaded with
// `switches` set (none: the shim is not loaded).
// The child's setup that preloads the fault shim (FaultShim.cpp) with
// `switches` set; nothing when there are none, so the shim is not loaded.
inline std::function<void()> WithShim(ShimSwitches switches)
{
    if (switches.empty()) {
        return {};
    }
    return [switches] {
        ::setenv("LD_PRELOAD", TESSARO_FAULT_SHIM, 1);
        // A sanitizer's runtime wants to be loaded first; the shim comes first here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        for (const auto& [name, value] : switches) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    };
}

inline ProgramOutcome RunCliWithShim(const std::vector<std::string>& args, const std::string& input,
                                     const std::filesystem::path& cwd, const ShimSwitches& switches)
{
    std::vector<std::string> argv{TESSARO_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, input, cwd, WithShim(switches));
}

// The files of a run over `dir`: f0.txt, f1.txt, ... with `content(i)`; for
// a decryption they are encrypted first (the sources deleted, compressed when
// asked), so that the run finds f0.QAV, f1.QAV, ...
inline void WriteRunSources(const TempDir& dir, int count,
                            const std::function<std::vector<uint8_t>(int)>& content, bool decrypt,
                            bool compress)
{
    for (int i = 0; i < count; ++i) {
        dir.Write("f" + std::to_string(i) + ".txt", content(i));
    }
    if (decrypt) {
        std::vector<std::string> encrypt = {"encrypt", "--key-stdin", "--remove", "delete", "."};
        if (compress) {
            encrypt.insert(encrypt.begin() + 1, "--compress");
        }
        const auto made = RunCliWithShim(encrypt, "k\n", dir.path(), {});
        ASSERT_EQ(made.status, 0) << made.err;
    }
}

inline std::set<std::string> NamesIn(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline std::vector<std::string> LinesOf(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace tessaro::test
