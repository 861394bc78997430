#pragma once

#include "platform/FileIo.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Output paths: merging a source name into an output directory, and settling
// a name that is already taken by renaming automatically or by asking.
namespace tessaro::container {

// The file system's own limits on a name and on a whole path, in bytes.
using platform::kMaxNameBytes;
using platform::kMaxPathBytes;

// A path split into its parts. Linux has no drive letters: `drive` stays
// empty. `directory` runs up to and including the last "/"; `name` up to the
// last "."; `extension` is that "." and what follows.
struct PathParts
{
    std::string drive;
    std::string directory;
    std::string name;
    std::string extension;
};

PathParts SplitPath(std::string_view path);

// The directory (with a "/" behind it unless it is empty or ends in one), the
// name, and the extension (with a "." put in front when it has none).
std::string JoinPath(const PathParts& parts);

// Fills the empty parts of `target` (directory, name, extension) from
// `source`, the extension from `extension`: "/out/" with "/x/data.txt" and
// ".QAV" gives "/out/data.QAV".
void MergeOutputPath(const std::filesystem::path& source, std::filesystem::path& target,
                     std::string_view extension);

// Results of ResolveNameCollision.
enum NameCollisionResult : int
{
    kNameFree = 0,    // nothing exists under the path (it may have changed)
    kNameSkipped = 1, // the user chose to skip the file
    kNameTooLong = 2, // the new name would not fit the file system's limits
};

// The output-name question: offered a name, returns the new one or nothing
// (skip).
using OutputNameQuestion = std::function<std::optional<std::string>(const std::string& offered)>;

// Makes sure nothing (file, directory, link) exists under `path`: with
// `autoRename` by "~0", "~1", ... behind the name (a name holding a tilde has
// the part after its last tilde replaced), else by asking until the answer is
// free or the user skips. A NameCollisionResult.
int ResolveNameCollision(std::filesystem::path& path, bool autoRename,
                         const OutputNameQuestion& ask);

// Tells whether a name is taken: something exists under it, or a run holds it
// for an output that gets it later.
using NameTaken = std::function<bool(const std::filesystem::path& path)>;

// As above, with `taken` deciding which names are taken.
int ResolveNameCollision(std::filesystem::path& path, bool autoRename,
                         const OutputNameQuestion& ask, const NameTaken& taken);

// Whether a name is taken, and the key under which a run holds one: the
// durable writes ask the same, so the two live in platform/FileIo.h.
using platform::NormalPathText;
using platform::PathExists;

// True when the last component fits kMaxNameBytes and the path kMaxPathBytes.
bool FitsFileSystemLimits(const std::filesystem::path& path);

// `name` when it fits kMaxNameBytes; else cut at a character boundary so that
// it does, with its extension kept when the extension is short.
std::string FitNameToLimit(std::string_view name);

// True for a name that denotes a file inside a directory: not empty, not "."
// and not "..".
bool IsUsableName(std::string_view name);

// The output name (UTF-8) of a name stored in a container header (CP932):
// cut at a NUL byte, only what follows the last "\" or "/" and a drive
// ("C:"), decoded, control characters made "_". May come back unusable (see
// IsUsableName).
std::string StoredNameToOutputName(std::string_view cp932);

// The name a decryption with header gives its output: the stored name as
// StoredNameToOutputName reads it, else the base name of `container`, else
// "_"; fitted to the file system's limit.
std::string OutputNameFromHeader(std::string_view storedCp932,
                                 const std::filesystem::path& container);

// `path` with its last component shortened to the file system's limit.
std::filesystem::path FitLastComponent(const std::filesystem::path& path);

// The output directory as a merge target: its path with a "/" behind it, or
// nothing for a source given without directory.
std::filesystem::path DirectoryTarget(const std::filesystem::path& directory);

// The output path of a decryption without header: `source` merged into the
// output directory `directory` with the bare extension, its trailing dots
// dropped as Windows drops them from "name.", "_" when no usable name is left.
std::filesystem::path HeaderlessOutputPath(const std::filesystem::path& source,
                                           const std::filesystem::path& directory);

// The name a file named `name` (UTF-8) comes back as from a container
// `container` with header: its name as the header stores it (CP932, at most
// 255 bytes) read back by OutputNameFromHeader.
std::string NameAfterHeaderTrip(std::string_view name, const std::filesystem::path& container);

} // namespace tessaro::container
