#pragma once

#include <filesystem>

namespace tessaro::container {

// An output file written under a hidden unique name beside its final path
// (".name.tessaro-XXXXXX") and put in place only once it is complete: synced,
// then renamed without replacing anything. Unless committed, the temporary
// file is removed when the object goes, so a failed, cancelled or skipped
// file leaves nothing behind.
class PendingOutput final
{
public:
    explicit PendingOutput(std::filesystem::path finalPath);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary file, empty, with the mode a new file gets. 0 or
    // an errno value.
    int Create();

    // Forces the temporary file's data onto the disk. With `dropCache` its
    // pages are then dropped from memory, so that a read-back comes from the
    // disk. 0 or an errno value.
    int Sync(bool dropCache);

    // Renames the temporary file to the final path unless something exists
    // there. 0 or an errno value (EEXIST when the name was taken meanwhile).
    int Commit();

    // Forces the directory entry of the committed file onto the disk. 0 or an
    // errno value.
    int SyncDirectory() const;

    // Removes the temporary file (nothing after a commit).
    void Discard();

    const std::filesystem::path& TempPath() const { return m_tempPath; }
    const std::filesystem::path& FinalPath() const { return m_finalPath; }

private:
    std::filesystem::path m_finalPath;
    std::filesystem::path m_tempPath;
    bool m_created = false;
    bool m_committed = false;
};

// Renames `from` to `to` unless something exists under `to`: renameat2 with
// RENAME_NOREPLACE, else a hard link and an unlink, else (a file system
// without either) a check and a rename. 0 or an errno value.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tessaro::container
