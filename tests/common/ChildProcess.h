#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Running part of a test in a child process of its own: under a limit the
// test itself must not live with, or to be killed.
namespace tessaro::test {

// How a child process ended.
struct ChildEnd
{
    int exitCode = -1; // when it exited
    int signal = 0;    // when a signal ended it
};

// Runs `body` in a child process and returns how it ended; its result is the
// exit code. With `fileSizeLimit` every write beyond that many bytes of a
// file fails (EFBIG), as on a full disk.
inline ChildEnd InChild(const std::function<int()>& body, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Runs `body` in a child process with writes limited to `limit` bytes per
// file; returns its exit code (-1 when a signal ended it).
inline int WithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    return InChild(body, limit).exitCode;
}

} // namespace tessaro::test
