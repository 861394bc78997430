// The command line of Tessaro: --help and --version answered on the terminal
// by the real program without any display, and which words are paths.
#include "tests/common/TempDir.h"

#include "ui/StartArguments.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tessaro::test::TempDir;
using tessaro::ui::ReadStartArguments;
using tessaro::ui::StartArguments;

namespace {

TEST(StartArguments, HelpAndVersionAnswerWithoutADisplay)
{
    // argument | the whole output, or its first line
    struct Case
    {
        const char* arg;
        std::string output;
        bool whole;
    };
    const Case cases[] = {
        {"--help", "使い方: Tessaro [--] [パス...]\n", false},
        {"-h", "使い方: Tessaro [--] [パス...]\n", false},
        {"--version", "Tessaro " TESSARO_VERSION "\n", true},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        const std::string out = (dir / "out").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            // No display, and a platform that does not exist: a program that
            // made its application object would abort.
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
            ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            ::execl(TESSARO_WINDOW_PROGRAM, TESSARO_WINDOW_PROGRAM, "/some/file", c.arg, nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.arg << ": ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.arg;
        const std::vector<uint8_t> bytes = tessaro::test::ReadAll(out);
        const std::string text(bytes.begin(), bytes.end());
        if (c.whole) {
            EXPECT_EQ(text, c.output) << c.arg;
        } else {
            EXPECT_EQ(text.substr(0, c.output.size()), c.output) << c.arg;
            EXPECT_NE(text.find("--version"), std::string::npos) << c.arg;
        }
    }
}

TEST(StartArguments, WhatIsAPath)
{
    // arguments | Qt's options still there | the paths, or "help"/"version"
    struct Case
    {
        std::vector<const char*> args;
        bool qtOptionsLeft;
        std::vector<std::string> paths;
        StartArguments::Action action = StartArguments::Action::Window;
    };
    const Case cases[] = {
        {{"a.txt", "-x", "dir"}, true, {"a.txt", "-x", "dir"}},
        {{"-platform", "offscreen", "a.txt", "--style=fusion", "-reverse", "b"},
         true,
         {"a.txt", "b"}},
        {{"-platform", "offscreen", "a.txt"}, false, {"-platform", "offscreen", "a.txt"}},
        {{"--", "--help", "-platform", "--version"}, true, {"--help", "-platform", "--version"}},
        {{"a", "--help", "b"}, true, {}, StartArguments::Action::Help},
        {{"a", "--version"}, true, {}, StartArguments::Action::Version},
        {{"a", "--", "--", "b"}, true, {"a", "--", "b"}},
        {{"-style"}, true, {}}, // a value option at the end takes no path
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("Tessaro")};
        for (const char* arg : c.args) {
            argv.push_back(const_cast<char*>(arg));
        }
        const StartArguments start =
            ReadStartArguments(int(argv.size()), argv.data(), c.qtOptionsLeft);
        EXPECT_EQ(start.action, c.action) << c.args.size();
        if (c.action == StartArguments::Action::Window) {
            EXPECT_EQ(start.paths, c.paths) << c.args[0];
        }
    }
}

} // namespace
