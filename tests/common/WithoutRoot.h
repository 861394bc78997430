#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace tessaro::test {

// Runs `check` in a child process without root rights (as "nobody" when the
// test runs as root, who reads every file and directory) and expects its
// assertions to pass. Exit code 3 in the failure: the rights could not be
// dropped.
template <class Check> void WithoutRoot(Check check)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        check();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check failed in the child (3: no rights to drop)";
}

} // namespace tessaro::test
