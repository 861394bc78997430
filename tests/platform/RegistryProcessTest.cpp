// The registry file shared by processes: writers at the same time lose
// nothing of each other, and a writer that dies midway leaves the old file
// whole.
#include "platform/Registry.h"

#include "../common/ReadBytes.h"
#include "../common/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::platform;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kProgramKey = "\\Software\\HarrowbyWorks\\Tessaro";
const std::string kTempPrefix = ".registry.reg.tessaro-";

// Child processes that start together when Go() is called. A child's body
// returns its exit status; it must not use the test's assertions.
class Children
{
public:
    Children()
    {
        if (::pipe(m_start) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Children()
    {
        Go();
        for (const pid_t pid : m_pids) {
            int status;
            ::waitpid(pid, &status, 0);
        }
    }

    void Spawn(const std::function<int()>& body)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(m_start[1]);
            char c;
            while (::read(m_start[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(body());
        }
        ASSERT_GT(pid, 0);
        m_pids.push_back(pid);
    }

    void Go()
    {
        if (m_start[1] >= 0) {
            ::close(m_start[1]); // every child reads the end of the pipe now
            ::close(m_start[0]);
            m_start[1] = -1;
        }
    }

    // The wait statuses, in the order the children were spawned.
    std::vector<int> Wait()
    {
        Go();
        std::vector<int> statuses;
        for (const pid_t pid : m_pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            statuses.push_back(status);
        }
        m_pids.clear();
        return statuses;
    }

private:
    int m_start[2] = {-1, -1};
    std::vector<pid_t> m_pids;
};

int Complain(const RegistryStatus& status, const char* what)
{
    if (status.ok()) {
        return 0;
    }
    std::fprintf(stderr, "%s: %s %s\n", what, status.error().Message().c_str(),
                 status.error().detail.c_str());
    return 1;
}

std::vector<std::string> TempFilesBeside(const fs::path& file)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(kTempPrefix)) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(RegistryProcesses, WritersAtTheSameTimeLoseNothingOfEachOther)
{
    TempDir dir;
    const fs::path file = dir / "registry.reg";
    constexpr int kWrites = 150;

    Children children;
    // Two writers change one value at a time, into the same key and keys of
    // their own; a third writes batches of ten.
    for (const std::string prefix : {"a", "b"}) {
        children.Spawn([&, prefix] {
            Registry reg(file);
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = prefix + std::to_string(i);
                if (Complain(reg.OpenKey("\\Shared", true), "open") ||
                    Complain(reg.WriteInteger(name, i), "write") ||
                    Complain(reg.OpenKey("\\Own\\" + prefix, true), "open own") ||
                    Complain(reg.WriteString(name, name), "write own")) {
                    return 1;
                }
            }
            return 0;
        });
    }
    children.Spawn([&] {
        Registry reg(file);
        for (int batch = 0; batch < kWrites / 10; ++batch) {
            reg.BeginBatch();
            if (Complain(reg.OpenKey("\\Shared", true), "open")) {
                return 1;
            }
            for (int k = 0; k < 10; ++k) {
                const int i = batch * 10 + k;
                if (Complain(reg.WriteInteger("c" + std::to_string(i), i), "write")) {
                    return 1;
                }
            }
            if (Complain(reg.CommitBatch(), "commit")) {
                return 1;
            }
        }
        return 0;
    });
    for (const int status : children.Wait()) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }

    Registry reg(file);
    EXPECT_TRUE(reg.TakeDamagedFiles().empty());
    ASSERT_TRUE(reg.OpenKey("\\Shared", false).ok());
    EXPECT_EQ(reg.GetValueNames().size(), size_t(3 * kWrites));
    for (const char* prefix : {"a", "b", "c"}) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = prefix + std::to_string(i);
            const auto value = reg.ReadInteger(name);
            ASSERT_TRUE(value.ok()) << name << " was lost";
            EXPECT_EQ(value.value(), i);
        }
    }
    for (const char* prefix : {"a", "b"}) {
        ASSERT_TRUE(reg.OpenKey(std::string("\\Own\\") + prefix, false).ok());
        EXPECT_EQ(reg.GetValueNames().size(), size_t(kWrites)) << prefix;
    }
    EXPECT_TRUE(TempFilesBeside(file).empty());
}

TEST(RegistryProcesses, AWriterDyingBeforeItsRenameLeavesTheOldFileWhole)
{
    TempDir dir;
    const fs::path file = dir / "registry.reg";
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
        ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
        ASSERT_TRUE(reg.WriteInteger("WindowsTop", 10).ok());
    }
    std::vector<uint8_t> before;
    ASSERT_TRUE(ReadAtLeast(file, 40, before));
    constexpr rlim_t kLimit = 4096;
    ASSERT_LT(before.size(), kLimit);

    // The writer may write no more than kLimit bytes into a file: writing the
    // new registry kills it (SIGXFSZ) halfway through its temporary file.
    Children children;
    children.Spawn([&] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
        Registry reg(file);
        if (!reg.OpenKey(kProgramKey, false).ok()) {
            return 3;
        }
        const std::vector<uint8_t> big(64 * 1024, 0xAB);
        (void)reg.WriteBinaryData("Big", big.data(), big.size());
        return 4; // not reached
    });
    const int status = children.Wait().at(0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(ReadAll(file), before) << "the old file was touched";
    const std::vector<std::string> left = TempFilesBeside(file);
    ASSERT_EQ(left.size(), 1u) << "the dead writer's temporary file";
    EXPECT_EQ(fs::file_size(dir / left[0]), kLimit);

    // Files that only look like ours are not touched.
    for (const char* name : {".registry.reg.swp", ".registry.reg.tessaro-XXXXXXX"}) {
        std::ofstream(dir / name) << "x";
    }

    // The lock died with the writer; the registry reads and changes as before,
    // and the next change clears the leftover.
    Registry reg(file);
    EXPECT_TRUE(reg.TakeDamagedFiles().empty());
    ASSERT_TRUE(reg.OpenKey(kProgramKey, false).ok());
    EXPECT_EQ(reg.ReadString("Version").value(), "0.90");
    EXPECT_FALSE(reg.ValueExists("Big"));
    ASSERT_TRUE(reg.WriteInteger("WindowsTop", 11).ok());
    EXPECT_EQ(TempFilesBeside(file), std::vector<std::string>{".registry.reg.tessaro-XXXXXXX"});
    EXPECT_TRUE(fs::exists(dir / ".registry.reg.swp"));
    Registry fresh(file);
    ASSERT_TRUE(fresh.OpenKey(kProgramKey, false).ok());
    EXPECT_EQ(fresh.ReadInteger("WindowsTop").value(), 11);
}

} // namespace
