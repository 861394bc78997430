#pragma once

#include "CancelCheck.h"

#include <filesystem>

namespace tessaro::container {

class JobHost;

// How a step of the compression stage ended.
enum class StageResult
{
    Done,      // made, expanded, or found equal (or nothing to expand)
    Failed,    // did not work; the step has said so where the user must hear it
    Cancelled, // the cancel command stopped it; it left nothing behind
};

// The LHA compression stage as the file job calls it: binding the archiver at
// the start of a run, compressing a source before it is encrypted, comparing
// an archive with its source, expanding a decrypted archive. Each operation
// shows its own messages through the host, and asks `cancelled` now and then
// during its work.
class CompressionStage
{
public:
    virtual ~CompressionStage() = default;

    // Binds the archiver for this run. False after its message when it
    // cannot be bound; the run then ends with result 9.
    virtual bool LoadArchiver(JobHost& host) = 0;

    // Compresses `source` into an archive in `scratchDirectory` (its base
    // name with ".LZH") and sets `archivePath`. Failed after the failure
    // message (the run then ends with result 9).
    virtual StageResult LhaCompress(JobHost& host, const std::filesystem::path& scratchDirectory,
                                    const std::filesystem::path& source,
                                    std::filesystem::path& archivePath,
                                    const CancelCheck& cancelled) = 0;

    // Before a source is removed after an encryption with compression: Done
    // only when `archive` holds exactly one file whose expansion is the bytes
    // of `source`. Nothing is written anywhere: the expansion is compared as
    // it is made. Shows no message.
    virtual StageResult CompareArchive(const std::filesystem::path& archive,
                                       const std::filesystem::path& source,
                                       const CancelCheck& cancelled) = 0;

    // Expands the decrypted file `archive` into `outputDirectory` when it is
    // an LHA archive, and deletes it once expanded; `autoRename` passes on the
    // automatic renaming option. Done also when the file is no archive (it
    // stays as it is). Failed after its message; the archive stays.
    virtual StageResult LhaExpand(JobHost& host, const std::filesystem::path& archive,
                                  const std::filesystem::path& outputDirectory, bool autoRename,
                                  const CancelCheck& cancelled) = 0;
};

// Whether the file `path` begins as an LHA archive does ("-lh?-" at its third
// byte), as the expansion of a decrypted file looks for it. False also when
// it cannot be read or is no regular file.
bool IsLhaArchive(const std::filesystem::path& path);

// The stage backed by the archiver library.
CompressionStage& ArchiverCompressionStage();

} // namespace tessaro::container
