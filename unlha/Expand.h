#pragma once

#include "Status.h"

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
// Archives of 4 GiB or more are refused.
Status ExpandArchive(const std::string& archivePath, const std::string& outputDir,
                     bool renameTaken);

} // namespace tessaro::unlha
