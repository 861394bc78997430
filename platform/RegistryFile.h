#pragma once

#include "FileIo.h"
#include "RegistryTree.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// The registry file on disk. Readers read it without a lock: it is only ever
// replaced whole, by a rename. Every change runs under an exclusive lock
// (flock on "<file>.lock" beside it) on a fresh read of the file, and is
// written to a temporary file in the same directory (".<file>.tessaro-XXXXXX",
// mode 0600), synced and renamed over the old one; then the directory is
// synced. Programs changing the registry at the same time thus lose nothing
// of each other, and a crash at any point leaves the old file or the new one
// whole. A temporary file left by a crash is removed by the next change. A
// symbolic link in the file's place is read through, and replaced by the file
// at the first change.
//
// A file that cannot be parsed is never overwritten: it is renamed to
// "<file>.damaged-YYYYMMDD-HHMMSS" (a number appended when that is taken) and
// reported, and the registry starts empty.
namespace tessaro::platform {

// Where the registry of the current user lives: $TESSARO_REGISTRY when set,
// else $XDG_CONFIG_HOME/tessaro/registry.reg (an absolute XDG_CONFIG_HOME
// only), else ~/.config/tessaro/registry.reg. Empty when none of them is
// known.
std::filesystem::path DefaultRegistryPath();

// A damaged registry file that was found, and where it went.
struct DamagedRegistryFile
{
    std::filesystem::path file;
    std::filesystem::path movedTo; // empty when it could not be moved
    int moveError = 0;             // errno of the failed move
    size_t line = 0;               // the first line that could not be read
    std::string reason;

    // What the user is told, in the program's language.
    std::string Message() const;
};

struct RegistryRead
{
    RegistryKey root{"HKEY_CURRENT_USER"}; // empty when there is no file
    int error = 0;                         // errno when the file could not be read
    std::optional<DamagedRegistryFile> damaged;
};

// Reads the registry file. A missing file (or a missing directory) is an
// empty registry. A damaged one is set aside under the lock (unless it was
// replaced by a good one meanwhile) and an empty registry is returned.
RegistryRead ReadRegistryFile(const std::filesystem::path& file);

// A change applied to the registry as freshly read under the lock. It returns
// false to abandon the update (nothing is written).
using RegistryChange = std::function<bool(RegistryKey& root)>;

struct RegistryUpdate
{
    bool ok = false;
    bool abandoned = false;                // the change returned false
    int error = 0;                         // errno of a failed step
    std::string step;                      // which step failed, for the detailed text
    std::filesystem::path failedFile;      // the file that step failed on, when not the registry
    RegistryKey root{"HKEY_CURRENT_USER"}; // the registry as written (when ok)
    std::optional<DamagedRegistryFile> damaged;
};

// Runs `change` on the registry under the exclusive lock and writes the result
// atomically. The directory is created (mode 0700) when it is missing. A file
// that cannot be read (other than missing) is left alone and the update fails.
// When the text comes out as it was, nothing is written.
RegistryUpdate UpdateRegistryFile(const std::filesystem::path& file, const RegistryChange& change);

// The largest registry file that is read; a larger one counts as damaged,
// and no change is written that would make the file larger. The settings this
// program keeps take a few kilobytes; the longest path of keys the reader
// takes (kMaxKeyDepth names of kMaxKeyNameLength characters, 4 bytes each at
// most) takes about 0.5 MB. 1 MB holds both with room, and parses in a few
// hundredths of a second: a larger file only holds the window back.
inline constexpr size_t kMaxRegistryFileSize = 1u << 20;

// kNotRegularFile (FileIo.h) is the errno-like code of a registry file that
// is neither a regular file nor missing (a FIFO, a device, a socket): read as
// unreadable.

// The lock file beside the registry file: "<file>.lock".
std::filesystem::path LockFilePath(const std::filesystem::path& file);

// The system's text for an error of a registry file step (ErrorText, or
// "not a regular file").
std::string RegistryErrorCause(int error);

// What the user is told at start when the registry file exists but cannot be
// read (`error` as RegistryRead::error): the file and the cause, in the
// program's language.
std::string UnreadableRegistryMessage(const std::filesystem::path& file, int error);

} // namespace tessaro::platform
