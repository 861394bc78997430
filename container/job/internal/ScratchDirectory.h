#pragma once

#include "base/UniqueFd.h"

#include <filesystem>

// The private directory of a run inside the scratch directory, where the
// compression stage keeps its archives (compressed plaintext).
namespace tessaro::container {

// A run's private directory "tessaro-XXXXXX" (mode 0700) under a scratch
// directory. While the run lasts it holds an exclusive lock on the lock file
// inside it, so a directory of this kind whose lock nobody holds is the
// leftover of a run that died (killed, crashed, power cut). The directory and
// everything in it is removed when the object goes.
class PrivateScratch final
{
public:
    PrivateScratch() = default;
    ~PrivateScratch();
    PrivateScratch(const PrivateScratch&) = delete;
    PrivateScratch& operator=(const PrivateScratch&) = delete;

    // Creates and locks the directory under `base`. 0 or an errno value.
    [[nodiscard]] int Create(const std::filesystem::path& base);
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    base::UniqueFd m_lock;
};

// Removes the leftovers of dead runs under `base`: every directory named as a
// run's private directory, owned by this user, of mode 0700, holding the lock
// file, whose lock nobody holds, with everything in it. Anything else (a live
// run's directory, another user's, a symbolic link, a name or a lock file of
// another kind) is left alone, and no symbolic link is ever followed. Returns
// the number of directories removed.
int RemoveDeadScratchDirectories(const std::filesystem::path& base);

} // namespace tessaro::container
