// The run's private scratch directory: locked while the run lives, and
// removed by a later run once nobody holds it, without touching anything that
// is not a dead run's.
#include "container/job/internal/ScratchDirectory.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::ListDir;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;

// A directory as a dead run leaves it: its lock file, an archive, and a
// directory of its own inside.
fs::path DeadRun(const fs::path& base, const std::string& name)
{
    const fs::path dir = base / name;
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    std::ofstream(dir / "tessaro.lock") << "";
    std::ofstream(dir / "report.LZH") << "compressed plaintext";
    fs::create_directories(dir / "check-abc123" / "deeper");
    std::ofstream(dir / "check-abc123" / "deeper" / "report.doc") << "plaintext";
    return dir;
}

TEST(ScratchDirectory, PrivateDirectoryIsLockedWhileTheRunLivesAndGoesWithIt)
{
    TempDir base;
    fs::path path;
    {
        PrivateScratch scratch;
        ASSERT_EQ(scratch.Create(base.path()), 0);
        path = scratch.path();
        EXPECT_EQ(path.parent_path(), base.path());
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::ofstream(path / "report.LZH") << "archive";
        // A later run finds it alive and leaves it.
        EXPECT_EQ(RemoveDeadScratchDirectories(base.path()), 0);
        EXPECT_TRUE(fs::exists(path / "report.LZH"));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(base.path()));
}

TEST(ScratchDirectory, OnlyDeadRunsOfThisUserAreRemoved)
{
    TempDir base, outside;
    const auto outsideFile = outside.Write("keep.txt", {'k'});

    // Removed: two dead runs, one holding a link to a file outside.
    const auto dead = DeadRun(base.path(), "tessaro-Ab3xY9");
    const auto deadWithLink = DeadRun(base.path(), "tessaro-000000");
    fs::create_symlink(outsideFile, deadWithLink / "link");
    fs::create_directory_symlink(outside.path(), deadWithLink / "dirlink");

    // Left alone: a live run, and everything that is not a dead run's.
    PrivateScratch live;
    ASSERT_EQ(live.Create(base.path()), 0);
    const auto wrongMode = DeadRun(base.path(), "tessaro-mode00");
    ::chmod(wrongMode.c_str(), 0755);
    const auto noLock = DeadRun(base.path(), "tessaro-nolock");
    fs::remove(noLock / "tessaro.lock");
    const auto lockIsLink = DeadRun(base.path(), "tessaro-lnklck");
    fs::remove(lockIsLink / "tessaro.lock");
    fs::create_symlink(outsideFile, lockIsLink / "tessaro.lock");
    const auto longName = DeadRun(base.path(), "tessaro-test-abcdef");
    const auto shortName = DeadRun(base.path(), "tessaro-abc12");
    const auto oddLetter = DeadRun(base.path(), "tessaro-abc.12");
    const auto linkedRun = DeadRun(outside.path(), "tessaro-target");
    fs::create_directory_symlink(linkedRun, base.path() / "tessaro-linked");
    std::ofstream(base.path() / "tessaro-plainf") << "a file of that name";
    Names leftAlone = {live.path().filename().native(),
                       "tessaro-mode00",
                       "tessaro-nolock",
                       "tessaro-lnklck",
                       "tessaro-test-abcdef",
                       "tessaro-abc12",
                       "tessaro-abc.12",
                       "tessaro-linked",
                       "tessaro-plainf"};
    // Another user's: only root can make one.
    const auto otherUser = DeadRun(base.path(), "tessaro-others");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(otherUser.c_str(), 65534, 65534), 0);
        leftAlone.insert("tessaro-others");
    }

    EXPECT_EQ(RemoveDeadScratchDirectories(base.path()), ::geteuid() == 0 ? 2 : 3);
    EXPECT_EQ(ListDir(base.path()), leftAlone);
    ASSERT_TRUE(fs::exists(outsideFile));
    EXPECT_EQ(ReadAll(outsideFile), std::vector<uint8_t>{'k'});
    EXPECT_EQ(ListDir(outside.path()), (Names{"keep.txt", "tessaro-target"}));
    EXPECT_EQ(ListDir(linkedRun), (Names{"check-abc123", "report.LZH", "tessaro.lock"}));
    EXPECT_TRUE(fs::exists(wrongMode / "report.LZH"));
    EXPECT_EQ(fs::exists(otherUser / "report.LZH"), ::geteuid() == 0);
}

TEST(ScratchDirectory, LockHeldElsewhereKeepsADirectoryAlive)
{
    TempDir base;
    const auto dir = DeadRun(base.path(), "tessaro-heldxx");
    const int lock = ::open((dir / "tessaro.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_EQ(RemoveDeadScratchDirectories(base.path()), 0);
    EXPECT_TRUE(fs::exists(dir / "report.LZH"));
    ::close(lock);
    EXPECT_EQ(RemoveDeadScratchDirectories(base.path()), 1);
    EXPECT_TRUE(fs::is_empty(base.path()));
}

} // namespace
