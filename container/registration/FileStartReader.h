#pragma once

#include "container/format/AccessFile.h"

#include <memory>
#include <vector>

// Reading the first bytes of many files of one directory, for the type
// column of the registration list. Each file costs an open, a read and a
// close; where the kernel offers io_uring they go to it many files at a
// time, in one system call, instead of three calls per file. Where io_uring
// cannot be set up (an old kernel, a sandbox that refuses it) or refuses an
// operation, the files are read one call at a time, with the same result.
namespace tessaro::container {

class FileStartReader final
{
public:
    FileStartReader();
    ~FileStartReader();
    FileStartReader(const FileStartReader&) = delete;
    FileStartReader& operator=(const FileStartReader&) = delete;

    // Reads the first `size` bytes (at most FileStart's room) of each file
    // named in `names`, opened by name in the open directory `directoryFd`,
    // into the FileStart of the same index. A file that cannot be opened or
    // read gets none.
    void Read(int directoryFd, const std::vector<const char*>& names, size_t size,
              std::vector<FileStart>& starts);

    // Whether the reads go to io_uring (false once it has been given up).
    bool Batched() const { return m_ring != nullptr; }

    // Makes every reader made afterwards read one call at a time (for tests
    // that compare both ways on one tree).
    static void SetBatchingAllowed(bool allowed);

private:
    struct Ring;
    // The batched path; false when io_uring failed and the remaining files
    // must be read one at a time (it is then given up).
    bool ReadBatch(int directoryFd, const char* const* names, size_t count, size_t size,
                   FileStart* starts);
    void GiveUp();

    std::unique_ptr<Ring> m_ring;
};

} // namespace tessaro::container
