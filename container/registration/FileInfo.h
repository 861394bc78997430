#pragma once

#include "FileList.h"

#include <string>

// The texts of the file information page for one row: what its container
// header says, in the page's words.
namespace tessaro::container {

struct FileInfoTexts
{
    std::string MemoFileName;
    std::string MemoFileSize;
    std::string MemoTimeStamp;
    std::string MemoVer;
    std::string MemoKeyCheck;
    std::string MemoFFileName;
    std::string MemoFeal = "---";
    std::string MemoDes = "---";
    std::string MemoIdea = "---";
    std::string MemoMulti2 = "---";
    std::string MemoChain;
    std::string MemoPath;
};

// The page emptied: "---" in the four cipher fields, everything else empty.
inline FileInfoTexts ClearedFileInfo()
{
    return {};
}

// The page for `row`: its full path, and for a container the header fields
// (only the version for versions 2 and 3). The stored name is shown decoded
// from code page 932.
FileInfoTexts DescribeFileInfo(const FileRow& row);

} // namespace tessaro::container
