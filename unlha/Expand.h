#pragma once

#include "Status.h"

#include <cstdint>
#include <string>

namespace tessaro::unlha {

// Expands every member of the archive at `archivePath` into `outputDir`,
// keeping the members' directories. All or nothing:
//  - Every member is read and checked before anything is written: a name that
//    is absolute or holds "..", a symbolic link, a device or other special
//    file, a directory on the way that is a symbolic link or a file, an
//    unknown method, a damaged or truncated archive fail the whole call.
//  - A name that is taken (on the disk, or by an earlier member) gets the "~"
//    renaming when `renameTaken` is set, and fails the call otherwise.
//  - Each member is written under a temporary name beside its target and
//    checked (length and CRC-16); only when all are good are they renamed
//    into place, never over anything. On any failure everything this call
//    created is removed again (directories only while empty).
//  - Files are created with the permission bits of the archive file itself
//    (the user's umask applies as for any new file), never wider: an archive
//    that only its owner may read gives files only the owner may read.
// On success the message says how many files were written, on its first
// line, and names each below the output directory on a line of its own.
// `cancelled` is asked after every piece written; when it says stop, the call
// ends as a failure does, leaving nothing. Archives of 4 GiB or more are
// refused.
Status ExpandArchive(const std::string& archivePath, const std::string& outputDir, bool renameTaken,
                     const CancelCheck& cancelled = {});

// Checks, without writing anything, that the archive holds exactly one member,
// a file whose expansion (length and CRC-16 checked) is byte for byte the
// regular file at `filePath`. `cancelled` is asked after every piece compared.
Status CompareArchive(const std::string& archivePath, const std::string& filePath,
                      const CancelCheck& cancelled = {});

// Checks, without writing anything, the archive held in the `size` bytes at
// `data`: every header as an expansion checks it, and every member's data
// expanded to its end with its recorded length and CRC-16. The expansion is
// thrown away as it is made. `cancelled` is asked after every piece.
Status TestArchiveInMemory(const uint8_t* data, uint64_t size, const CancelCheck& cancelled = {});

} // namespace tessaro::unlha
