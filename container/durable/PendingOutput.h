#pragma once

#include "base/UniqueFd.h"

#include <filesystem>
#include <sys/types.h>

namespace tessaro::container {

// An output file that gets its final name only once it is complete: synced,
// then linked or renamed to the final path without replacing anything. Where
// the file system allows it, the file has no name at all until then
// (O_TMPFILE), so a killed program leaves nothing behind; elsewhere it is
// written under a hidden unique name beside its final path
// (".name.tessaro-XXXXXX"), removed again unless committed. A failed,
// cancelled or skipped file leaves nothing behind.
class PendingOutput final
{
public:
    explicit PendingOutput(std::filesystem::path finalPath);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the file, empty. `mode` holds the permission bits the committed
    // file gets, as a new file gets them: the umask applies. Until the commit
    // the owner may always read and write it. `allowUnnamed` false asks for
    // the named temporary file even where an unnamed one is possible. 0 or an
    // errno value.
    [[nodiscard]] int Create(mode_t mode = 0666, bool allowUnnamed = true);

    // Forces the file's data onto the disk. With `dropCache` its pages are
    // then dropped from memory, so that a read-back comes from the disk. 0 or
    // an errno value.
    [[nodiscard]] int Sync(bool dropCache);

    // Gives the file its permission bits and its final name unless something
    // exists there. 0 or an errno value (EEXIST when the name was taken
    // meanwhile).
    [[nodiscard]] int Commit();

    // Forces the directory entry of the committed file onto the disk. 0 or an
    // errno value.
    [[nodiscard]] int SyncDirectory() const;

    // Removes the file (nothing after a commit).
    void Discard();

    // A path that opens the file while it is written: the descriptor's entry
    // under /proc for a file without a name, else the hidden name.
    const std::filesystem::path& TempPath() const { return m_tempPath; }
    const std::filesystem::path& FinalPath() const { return m_finalPath; }
    // The file's descriptor until the commit; -1 before the creation and after.
    int Fd() const { return m_fd.get(); }
    // True once the file has its final name.
    bool Committed() const { return m_committed; }
    // True when the file has no name until it is committed.
    bool Unnamed() const { return m_unnamed; }
    // The file system the file lies on (known once it is created).
    dev_t Device() const { return m_device; }

private:
    [[nodiscard]] int CreateUnnamed(const std::filesystem::path& directory, mode_t writeMode);
    [[nodiscard]] int CreateNamed(mode_t writeMode);

    std::filesystem::path m_finalPath;
    std::filesystem::path m_tempPath;
    base::UniqueFd m_fd;
    mode_t m_mode = 0;     // the bits the committed file gets
    mode_t m_openMode = 0; // the bits it has while it is written
    dev_t m_device = 0;
    bool m_unnamed = false;
    bool m_created = false;
    bool m_committed = false;
};

// Renames `from` to `to` unless something exists under `to`: renameat2 with
// RENAME_NOREPLACE, else a hard link and an unlink, else (a file system
// without either) an empty file of its own under `to`, made with O_EXCL,
// which a rename then replaces. 0 or an errno value.
[[nodiscard]] int RenameNoReplace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

// "/proc/self/fd/<fd>" when that opens the file `fd` refers to (procfs is
// mounted), else an empty path.
std::filesystem::path DescriptorPath(int fd);

} // namespace tessaro::container
