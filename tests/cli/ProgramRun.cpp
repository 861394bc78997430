/*
 * Forks a child whose standard streams are three pipes, and carries the parent through four
 * stages: write the input, close that pipe so the child sees its end, gather both outputs with
 * poll, then reap the child. The loop ends when both outputs have closed or when poll reports
 * nothing for a minute, in which case the child is killed before the wait. What was gathered up to
 * then is still returned, together with the exit status or the signal.
 */
#include "ProgramRun.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaro::test {

ProgramOutcome RunProgram(const std::vector<std::string>& argv, const std::string& input,
                          const std::filesystem::path& cwd, const std::function<void()>& setup,
                          const std::function<bool(const std::string& out)>& killWhen)
{
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::unsetenv("TESSARO_ARCHIVER_DIR");
        // The system's messages in English whatever the locale of the test
        // run; a test that wants another sets it in `setup`.
        ::unsetenv("LANGUAGE");
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child must drop its own copy of the write end of its input, or a program reading to
        // the end of standard input would wait on itself.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        // Status 127 stands for both a directory that cannot be entered and a program that cannot
        // be started, as in a shell.
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        if (setup) {
            setup();
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    ::close(in[1]);
    ProgramOutcome outcome;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 60000) > 0) {
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[k].fd);
                // poll skips a negative descriptor, so the other stream can go on alone.
                fds[k].fd = -1;
                --open;
            } else {
                (k == 0 ? outcome.out : outcome.err).append(buf, size_t(n));
                if (killWhen && killWhen(outcome.out)) {
                    ::kill(pid, SIGKILL);
                }
            }
        }
    }
    if (open > 0) {
        ::kill(pid, SIGKILL);
        outcome.err += "\n[killed after 60 s without output]";
        for (auto& fd : fds) {
            if (fd.fd >= 0) {
                ::close(fd.fd);
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return outcome;
}

} // namespace tessaro::test
