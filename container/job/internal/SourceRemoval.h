#pragma once

#include "CancelCheck.h"
#include "base/UniqueFd.h"
#include "container/job/JobSettings.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

// Removing the source of a processed file: keep it, delete it, or overwrite it
// with a pattern and then delete it.
namespace tessaro::container {

// Results of WipeFile.
enum WipeResult : int
{
    kWipeDone = 0,
    kWipeCannotOpen = 1, // missing, read-only, a symbolic link, or not openable for writing
    kWipeFailed = 2,     // a write or the sync failed
};

// The source of a row, opened before it is processed: what it was then (which
// file, its size and change time), so that the removal step can make sure
// its name still names that file, unchanged, and the read-back can read the
// very file the run started from.
class OpenedSource final
{
public:
    // Opens `path` for reading (never waiting on a FIFO). 0, an errno value,
    // or kNotRegular when it is not a regular file.
    [[nodiscard]] int Open(const std::filesystem::path& path);
    static constexpr int kNotRegular = -1;

    int fd() const { return m_fd.get(); }
    // The file's status when it was opened.
    const struct stat& status() const { return m_status; }

    // True while the open file has the size and change time it had when it
    // was opened: nothing has written to it, truncated it or changed its
    // mode since.
    bool Unchanged() const;

private:
    base::UniqueFd m_fd;
    struct stat m_status
    {
    };
};

// What the removal step did.
enum class RemovalOutcome
{
    Kept,          // keeping was chosen
    Removed,       // deleted (after the overwrite, when wiping was chosen)
    ReadOnly,      // none of the write bits is set: neither wiped nor deleted
    SymbolicLink,  // wiping chosen for a symbolic link: the file it points to is not ours to wipe
    HardLinks,     // wiping chosen for a file with other names: their data would go too
    Changed,       // written to, or the name names another file now (or none)
    WipeCancelled, // the cancel command came during the overwrite: partly overwritten, still there
    WipeFailed,    // the overwrite failed (`error`): still there
    DeleteFailed,  // the deletion failed (`error`)
};

struct RemovalResult
{
    RemovalOutcome outcome = RemovalOutcome::Kept;
    int error = 0; // errno for WipeFailed and DeleteFailed
};

// True when none of the write permission bits is set in the file's mode. Such
// a file is neither wiped nor deleted, whoever runs the program.
bool IsReadOnlyFile(const std::filesystem::path& path);

// Overwrites the file once, in whole blocks of 512 bytes of 0x00/0xFF (so its
// length grows to the next multiple of 512), and forces the blocks onto the
// disk. Writes "in_file_size = <length>" to standard output. A symbolic link
// is not followed.
int WipeFile(const std::filesystem::path& path);

// Overwrites the file with the pattern as WipeFile does, without the line on
// standard output, and deletes it: for the run's own copies of plaintext.
// 0 or an errno value.
[[nodiscard]] int WipeAndDelete(const std::filesystem::path& path);

// The removal step after a processed file: index 0 keeps the source, 2 wipes
// it and then deletes it, any other index deletes it. A read-only source is
// neither wiped nor deleted; wiping refuses a symbolic link and a file with
// more than one name. With `opened`, the source is removed only while its
// name still names that open file, unchanged since it was opened. `cancelled`
// is asked during the overwrite.
RemovalResult RemoveSource(const std::filesystem::path& source, RemovalChoice choice,
                           const OpenedSource* opened = nullptr, const CancelCheck& cancelled = {});

// A text for the user on a source that was to be removed and stays (UTF-8,
// without the file's name): why, and in what state.
std::string RemovalFailureText(const RemovalResult& result);

} // namespace tessaro::container
