#pragma once

#include <filesystem>

namespace tessaro::container {

class JobHost;

// The LHA compression stage as the file job calls it: binding the archiver at
// the start of a run, compressing a source before it is encrypted, expanding
// a decrypted archive. Each operation shows its own messages through the host.
class CompressionStage
{
public:
    virtual ~CompressionStage() = default;

    // Binds the archiver for this run. False after its message when it
    // cannot be bound; the run then ends with result 9.
    virtual bool LoadArchiver(JobHost& host) = 0;

    // Compresses `source` into an archive in `scratchDirectory` (its base
    // name with ".LZH") and sets `archivePath`. 0 when the archive was made;
    // 9 after the failure message.
    virtual int LhaCompress(JobHost& host, const std::filesystem::path& scratchDirectory,
                            const std::filesystem::path& source,
                            std::filesystem::path& archivePath) = 0;

    // Before a source is removed after an encryption with compression: true
    // only when `archive` expands to exactly the bytes of `source` (expanded
    // into a directory of its own under `scratchDirectory`, removed again).
    virtual bool ArchiveHolds(const std::filesystem::path& scratchDirectory,
                              const std::filesystem::path& archive,
                              const std::filesystem::path& source) = 0;

    // Expands the decrypted file `archive` into `outputDirectory` when it is
    // an LHA archive, and deletes it once expanded; `autoRename` passes on the
    // automatic renaming option. Reports its own failures; the run goes on.
    virtual void LhaExpand(JobHost& host, const std::filesystem::path& archive,
                           const std::filesystem::path& outputDirectory, bool autoRename) = 0;
};

// The stage backed by the archiver library.
CompressionStage& ArchiverCompressionStage();

} // namespace tessaro::container
