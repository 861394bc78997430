// Both programs, started for real, run with core dumps off: a crash after a
// key text was typed must leave no core file with the key text in it.
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The "Max core file size" line of /proc/<pid>/limits; empty when unread.
std::string CoreLimit(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(18));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return {};
}

class ProgramGuard : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ProgramGuard, RunsWithCoreDumpsOff)
{
    const tessaro::test::TempDir dir;
    const std::string program = GetParam();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("TESSARO_REGISTRY", (dir / "registry.reg").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaro-no-bus", 1);
        // A runtime directory of its own: a window open in the user's
        // session would take this start's place.
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        // Core dumps allowed to begin with, as in the reported case.
        const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        ::execl(program.c_str(), program.c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // The limit is set first thing in main; the window needs longer (up to a
    // minute on a busy machine).
    std::string limit;
    for (int i = 0; i < 600 && limit != "0 0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        limit = CoreLimit(pid);
    }
    EXPECT_EQ(limit, "0 0") << program;
    if (::getuid() != 0) {
        // A process that is not dumpable has its /proc files owned by root.
        struct stat st;
        ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << program << " is dumpable";
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramGuard,
                         ::testing::Values(TESSARO_WINDOW_PROGRAM, TESSARO_SETUP_PROGRAM),
                         [](const auto& info) { return info.index == 0 ? "Tessaro" : "Setup"; });

} // namespace
