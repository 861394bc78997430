#pragma once

#include <cstddef>

// Keeping secrets out of places they would outlive the program in: core
// dumps and swap. Both programs call HardenProcess first thing in main, as
// KeePassXC does: a crash after a key text was typed must not write it to a
// core file, and no other process of the user may read the memory through
// ptrace or /proc/<pid>/mem.
namespace tessaro::platform {

// Turns core dumps off for this process (RLIMIT_CORE 0) and makes it not
// dumpable (PR_SET_DUMPABLE 0). Best effort: a refusal changes nothing else.
void HardenProcess();

// Keeps the pages of `size` bytes at `data` in memory (mlock) and out of any
// core dump (MADV_DONTDUMP) as far as the system allows; a refusal (the
// RLIMIT_MEMLOCK limit, no privilege) is no failure. UnlockPages undoes it.
void LockPages(const void* data, size_t size);
void UnlockPages(const void* data, size_t size);

} // namespace tessaro::platform
