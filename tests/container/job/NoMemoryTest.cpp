// Result 7: the stream's work buffer cannot be obtained. The array forms of
// operator new and delete are replaced in this test program so that one
// allocation of a chosen size fails on demand.
#include "container/job/FileJob.h"
#include "engine/StreamProcessor.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> g_failingArraySize{0};

void* Allocate(size_t size)
{
    return std::malloc(size ? size : 1);
}
} // namespace

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    if (size == g_failingArraySize.load()) {
        return nullptr;
    }
    return Allocate(size);
}

void* operator new[](size_t size)
{
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

using namespace tessaro::container;

TEST(NoMemory, WorkBufferUnavailableEndsWithSevenAndLeavesNothing)
{
    tessaro::test::TempDir dir;
    const auto source = dir.Write("a.txt", std::vector<uint8_t>(100, 1));
    tessaro::test::ScriptedHost host;
    host.Register(source);
    g_failingArraySize = tessaro::engine::StreamWorkBufferSize();
    const FileJobResult result = tessaro::test::RunJob(host);
    g_failingArraySize = 0;
    EXPECT_EQ(result, FileJobResult::NoMemory);
    EXPECT_EQ(host.list.Count(), 1);
    EXPECT_EQ(tessaro::test::ListDir(dir.path()), std::set<std::string>{"a.txt"});
}

} // namespace
