/*
 * Asks the system to keep memory out of core dumps and swap, dropping the results of the requests,
 * so a caller cannot tell whether one took effect. Locking and unlocking work on whole pages, so
 * other data on the same pages is affected too.
 */
#include "ProcessGuard.h"

#include <cstdint>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaro::platform {
namespace {

// The whole pages that hold `size` bytes at `data`.
void PageSpan(const void* data, size_t size, void*& start, size_t& length)
{
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 100 bytes at address 5000 give start 4096 and length 4096.
    const auto first = uintptr_t(data) & ~(page - 1);
    const auto end = (uintptr_t(data) + size + page - 1) & ~(page - 1);
    start = reinterpret_cast<void*>(first);
    length = size_t(end - first);
}

} // namespace

void HardenProcess()
{
    const struct rlimit none = {0, 0};
    (void)::setrlimit(RLIMIT_CORE, &none);
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void LockPages(const void* data, size_t size)
{
    if (!data || size == 0) {
        return;
    }
    void* start;
    size_t length;
    PageSpan(data, size, start, length);
    (void)::mlock(start, length);
    (void)::madvise(start, length, MADV_DONTDUMP);
}

void UnlockPages(const void* data, size_t size)
{
    if (!data || size == 0) {
        return;
    }
    void* start;
    size_t length;
    PageSpan(data, size, start, length);
    (void)::munlock(start, length);
}

} // namespace tessaro::platform
