#pragma once

#include <string>
#include <string_view>

namespace tessaro::unlha {

// The commands this archiver understands:
//   a -a1d0 -n "-w<work dir>" "<archive>" "<source file>"
//   e -a1x1 -m<1|2> -n "<archive>" "<output dir>"
//   t -n "<archive>" "<file>"   (does the archive hold exactly this file?)
struct Command
{
    enum class Kind
    {
        Compress,
        Expand,
        Compare
    };
    Kind kind = Kind::Compress;
    std::string workDir;      // compress only; accepted, not needed here
    std::string archive;      // all
    std::string source;       // compress: the file to compress; compare: the file to compare
    std::string outputDir;    // expand only
    bool renameTaken = false; // expand: -m2 renames members whose name is taken, -m1 fails
};

// Parses `line` strictly: exactly the words above, paths in double quotes
// and not empty, words separated by spaces. On failure returns false with the
// reason in `error`.
bool ParseCommandLine(std::string_view line, Command& command, std::string& error);

} // namespace tessaro::unlha
