#pragma once

#include "Status.h"

#include <string>

namespace tessaro::unlha {

// Makes an LHA archive at `archivePath` that holds the regular file
// `sourcePath` under its own name (CP932) and modification time, compressed
// with "-lh5-" in a level-2 header. The archive is written under a temporary
// name in its directory and renamed into place, replacing an older archive of
// that name, only when it is complete and synced. Sources of 4 GiB or more do
// not fit the header's 32-bit sizes and are refused. `cancelled` is asked after
// every piece of the source; when it says stop, nothing is left behind.
Status CompressFile(const std::string& archivePath, const std::string& sourcePath,
                    const CancelCheck& cancelled = {});

} // namespace tessaro::unlha
