// A run keeps the key text once, in its host, and clears every copy it makes:
// no block of memory freed during a run may still hold it. This binary
// replaces the global operator new and delete (every form but the aligned
// ones, which nothing here uses) to search every block as it is freed.
#include "container/job/FileJob.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

using namespace tessaro::container;
using tessaro::test::RandomBytes;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;

namespace {

// What is looked for, and how often it was found in a freed block.
char g_needle[64];
size_t g_needleLength = 0;
std::atomic<bool> g_armed{false};
std::atomic<int> g_found{0};

void SearchFreedBlock(void* block)
{
    if (block == nullptr || !g_armed.load()) {
        return;
    }
    const size_t size = ::malloc_usable_size(block);
    if (::memmem(block, size, g_needle, g_needleLength) != nullptr) {
        ++g_found;
    }
}

// Searches every block freed while it lives for `needle`.
class FreedMemoryWatch
{
public:
    explicit FreedMemoryWatch(std::string_view needle)
    {
        std::memcpy(g_needle, needle.data(), needle.size());
        g_needleLength = needle.size();
        g_found = 0;
        g_armed = true;
    }
    ~FreedMemoryWatch() { g_armed = false; }
    int found() const { return g_found.load(); }
};

} // namespace

void* operator new(size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept
{
    SearchFreedBlock(block);
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    operator delete(block);
}

void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, size_t) noexcept
{
    operator delete(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    operator delete(block);
}

namespace {

// Longer than a string keeps inside itself: every copy has a block of its own.
const char* const kKeyText = "a key text of more than sixteen bytes";

TEST(KeyCopies, TheWatchFindsAFreedCopy)
{
    const FreedMemoryWatch watch(kKeyText);
    {
        const std::string copy = kKeyText;
    }
    EXPECT_EQ(watch.found(), 1);
}

TEST(KeyCopies, NoFreedBlockOfARunHoldsTheKeyText)
{
    for (const int removal : {0, 1}) {
        SCOPED_TRACE(removal);
        TempDir dir;
        ScriptedHost host;
        host.settings.EditKeyText = kKeyText;
        host.settings.RadioDelete = tessaro::container::RemovalChoice(removal);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            host.Register(dir.Write(name, RandomBytes(30000, 1)));
        }
        auto result = static_cast<FileJobResult>(-1);
        int found = 0;
        {
            const FreedMemoryWatch watch(kKeyText);
            result = RunJob(host);
            found = watch.found();
        }
        EXPECT_EQ(result, FileJobResult::Done);
        EXPECT_EQ(host.list.Count(), 0);
        EXPECT_EQ(found, 0);
    }
}

} // namespace
