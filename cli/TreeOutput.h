#pragma once

#include "base/UniqueFd.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// --tree: each file's output goes to the place under the output directory
// that the file has under the directory named on the command line.
namespace tessaro::cli {

class TreeOutput final
{
public:
    explicit TreeOutput(std::filesystem::path outputDirectory);

    // Records where the file `rowPath` was registered from: the directory
    // `given` on the command line, or (when `given` is the file itself) none.
    void Remember(const std::string& rowPath, const std::filesystem::path& given, bool directory);

    // The directory the output of `rowPath` goes into, creating what is
    // missing of it (the user's umask applies). Every part below the output
    // directory is opened without following a symbolic link. The path is
    // given, not a descriptor: outputs are named later (at the end of the
    // run, or after rows ahead of them on other workers), when a descriptor
    // held for one row would already name another directory.
    // Nothing, with `why` set, when the place would leave the output
    // directory (a "..", a symbolic link, something that is no directory).
    std::optional<std::filesystem::path> Place(const std::string& rowPath, std::string& why);

private:
    std::filesystem::path m_outputDirectory;
    // The relative directory of each registered file below the output directory.
    std::map<std::string, std::vector<std::string>> m_relative;
};

} // namespace tessaro::cli
