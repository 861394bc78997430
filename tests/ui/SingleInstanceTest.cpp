// One window per user session: a later start of the real Tessaro hands its
// paths to the window of this test, which registers them as command-line
// arguments (after a run that is under way); the channel's directory, the
// messages it takes and the users it answers. Every test has a runtime
// directory of its own.
#include "UiTestSupport.h"
#include "tests/common/TempDir.h"

#include "ui/InstanceServer.h"
#include "ui/MainForm.h"
#include "ui/SingleInstance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using tessaro::test::TempDir;
using tessaro::ui::InstanceDecision;
using tessaro::ui::InstanceServer;
using tessaro::ui::TMainForm;
namespace fs = std::filesystem;
namespace ui = tessaro::ui;

namespace {

constexpr qint64 kWaitMs = 60000;

// Lets the window's events run until `done` holds (at most a minute).
bool RunEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kWaitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A started program: its process id and, once it has ended, its status.
struct Started
{
    pid_t pid = -1;
    int status = -1;
    bool ended = false;

    bool Poll()
    {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
        return ended;
    }
    int ExitCode() const { return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    ~Started()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
};

// Starts the real Tessaro with `args` in `directory`, with the test's runtime
// directory and no display at all: a start that did not hand its paths over
// cannot open a window of its own and ends with an error.
void StartTessaro(Started& started, const std::vector<std::string>& args, const fs::path& directory,
                  const std::string& platform = "minimal-none")
{
    started.pid = ::fork();
    if (started.pid == 0) {
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(TESSARO_WINDOW_PROGRAM)};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(TESSARO_WINDOW_PROGRAM, argv.data());
        ::_exit(127);
    }
}

// The test's own runtime directory, in the environment of this process and
// of the programs it starts.
struct Runtime
{
    Runtime()
    {
        const fs::path run = dir / "run";
        fs::create_directory(run);
        ::chmod(run.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    TempDir dir;
};

// The test's window listening as the first start's does.
struct ListeningWindow
{
    ListeningWindow()
    {
        const auto directory = ui::InstanceDirectory();
        if (!directory) {
            ADD_FAILURE() << "no channel directory";
            return;
        }
        this->directory = *directory;
        InstanceDecision decision(*directory);
        EXPECT_TRUE(decision.HasLock());
        std::string error;
        EXPECT_EQ(decision.HandPaths({}, error), InstanceDecision::HandOver::NoInstance);
        w.show();
        server.onPaths = [this](std::vector<std::string> paths) {
            ++handOvers;
            w.RegisterHandedPaths(std::move(paths));
        };
        EXPECT_TRUE(server.Listen(*directory));
    }
    std::vector<std::string> Rows()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < w.List().Count(); ++i) {
            paths.push_back(w.List().Row(i).FullPath());
        }
        return paths;
    }
    TMainForm w;
    InstanceServer server;
    std::string directory;
    int handOvers = 0;
};

// Sends `message` to the socket in `directory` and returns the answer byte,
// or 0 when the channel closed without one; the window's events run
// meanwhile.
char SendRaw(const std::string& directory, const std::string& message)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = ui::InstanceSocketPath(directory);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), ssize_t(message.size()));
    char answer = 0;
    bool closed = false;
    EXPECT_TRUE(RunEventsUntil([&] {
        const ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        closed = n == 0 || (n < 0 && errno != EAGAIN);
        return n == 1 || closed;
    }));
    ::close(fd);
    return closed ? 0 : answer;
}

std::string Word(uint32_t value)
{
    return {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
            char(value >> 24)};
}

// A message with the body `body` under a correct length.
std::string WithBody(const std::string& body)
{
    return std::string(ui::kHandOverMagic) + Word(uint32_t(body.size())) + body;
}

TEST(SingleInstance, ASecondStartHandsItsPathsToTheOpenWindowAndEnds)
{
    const Runtime runtime;
    TempDir dir;
    const auto first = dir.Write("first.txt", {1});
    fs::create_directory(dir / "tree");
    const auto inTree = dir.Write("tree/inner.txt", {2});
    dir.Write("--help", {3});
    const auto odd = dir.Write("bad\xff.txt", {4});
    // A socket left by a window that ended without closing it.
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const auto directory = ui::InstanceDirectory();
        ASSERT_TRUE(directory);
        const std::string path = ui::InstanceSocketPath(*directory);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    ListeningWindow window;

    // Absolute, a directory, relative ones, a name that is not UTF-8, and
    // "--help" as a path after "--".
    Started second;
    StartTessaro(second, {first.string(), "tree", "bad\xff.txt", "--", "--help"}, dir.path());
    ASSERT_TRUE(RunEventsUntil([&] { return second.Poll(); }));
    EXPECT_EQ(second.ExitCode(), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return window.w.List().Count() == 4; }))
        << window.w.List().Count();
    EXPECT_EQ(window.Rows(), (std::vector<std::string>{first.string(), inTree.string(),
                                                       odd.string(), (dir / "--help").string()}))
        << "in the order given, a directory by its scan";
    EXPECT_EQ(window.handOvers, 1);

    // A start without paths only brings the window forward.
    Started third;
    StartTessaro(third, {}, dir.path());
    ASSERT_TRUE(RunEventsUntil([&] { return third.Poll(); }));
    EXPECT_EQ(third.ExitCode(), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return window.handOvers == 2; }));
    EXPECT_EQ(window.w.List().Count(), 4);
}

TEST(SingleInstance, PathsHandedDuringARunAreRegisteredWhenItEnds)
{
    const Runtime runtime;
    TempDir dir;
    const auto file = dir.Write("late.txt", {1});
    ListeningWindow window;
    window.w.SetRunInProgress(true);
    Started second;
    StartTessaro(second, {file.string()}, dir.path());
    ASSERT_TRUE(RunEventsUntil([&] { return second.Poll() && window.handOvers == 1; }));
    EXPECT_EQ(second.ExitCode(), 0) << "the start is answered during the run";
    EXPECT_EQ(window.w.List().Count(), 0) << "the run's rows stay as they are";
    window.w.SetRunInProgress(false);
    EXPECT_EQ(window.Rows(), std::vector<std::string>{file.string()});
}

TEST(SingleInstance, WithoutAWindowTheStartOpensItsOwn)
{
    const Runtime runtime;
    TempDir dir;
    // Nobody listens: the start goes on to open a window, which the
    // offscreen platform allows without a display. It listens in its turn: a start
    // after it is taken by it.
    Started first;
    StartTessaro(first, {}, dir.path(), "offscreen");
    const auto directory = ui::InstanceDirectory();
    ASSERT_TRUE(directory);
    ASSERT_TRUE(RunEventsUntil(
        [&] { return first.Poll() || fs::exists(ui::InstanceSocketPath(*directory)); }));
    ASSERT_FALSE(first.ended) << "the first start ended with " << first.ExitCode();
    Started second;
    StartTessaro(second, {}, dir.path());
    ASSERT_TRUE(RunEventsUntil([&] { return second.Poll(); }));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_FALSE(first.Poll()) << "the first window stays open";
}

TEST(SingleInstance, DamagedHandOversAreRefusedAndRegisterNothing)
{
    const Runtime runtime;
    TempDir dir;
    const auto file = dir.Write("real.txt", {1});
    ListeningWindow window;
    // A box about paths that could not be registered would mean that a
    // damaged message got through: it is answered, not waited for.
    const tessaro::test::MessageBoxGuard boxes;
    tessaro::ui::MessageBox::AnswerNext(QMessageBox::Ok);
    const std::string path = file.string();
    const std::string one = Word(1) + Word(uint32_t(path.size())) + path;
    struct Case
    {
        const char* what;
        std::string message;
    };
    const Case cases[] = {
        {"another magic", "TESSARO2" + Word(uint32_t(one.size())) + one},
        {"a length beyond the limit", std::string(ui::kHandOverMagic) + Word(0xffffffffu) + one},
        {"bytes after the message", WithBody(one) + "x"},
        {"a relative path", WithBody(Word(1) + Word(8) + "real.txt")},
        {"a NUL inside a path", WithBody(Word(1) + Word(6) + std::string("/a\0/b", 5) + "c")},
        {"a path longer than a path can be",
         WithBody(Word(1) + Word(4096) + "/" + std::string(4095, 'a'))},
        {"more paths counted than sent", WithBody(Word(2) + Word(uint32_t(path.size())) + path)},
        {"a path's length past the end", WithBody(Word(1) + Word(100) + path)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendRaw(window.directory, c.message), ui::kHandOverRefused) << c.what;
    }
    // The parse in pieces: every beginning of a sound message waits for more.
    const std::string sound = ui::EncodeHandOver({path, "", "/n\xff"});
    std::vector<std::string> paths;
    for (size_t n = 0; n < sound.size(); ++n) {
        ASSERT_EQ(ui::ParseHandOver(std::string_view(sound).substr(0, n), paths),
                  ui::HandOverParse::Incomplete)
            << n;
    }
    ASSERT_EQ(ui::ParseHandOver(sound, paths), ui::HandOverParse::Complete);
    EXPECT_EQ(paths, (std::vector<std::string>{path, "", "/n\xff"}));

    QApplication::processEvents();
    EXPECT_EQ(window.handOvers, 0);
    EXPECT_EQ(window.w.List().Count(), 0);
    EXPECT_TRUE(tessaro::ui::MessageBox::HasPendingAnswers()) << "a box was shown";
    // The channel still takes a sound message afterwards.
    EXPECT_EQ(SendRaw(window.directory, WithBody(one)), ui::kHandOverTaken);
    ASSERT_TRUE(RunEventsUntil([&] { return window.handOvers == 1; }));
    EXPECT_EQ(window.Rows(), std::vector<std::string>{path});
}

TEST(SingleInstance, AnotherUserIsNotAnswered)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    const Runtime runtime;
    TempDir dir;
    const auto file = dir.Write("theirs.txt", {1});
    ListeningWindow window;
    // Only the directory's rights keep other users out by themselves; with
    // them opened, the window still asks who is calling.
    ::chmod(runtime.dir.path().c_str(), 0755);
    ::chmod(::getenv("XDG_RUNTIME_DIR"), 0755);
    ::chmod(window.directory.c_str(), 0755);
    ::chmod(ui::InstanceSocketPath(window.directory).c_str(), 0777);
    const std::string message = ui::EncodeHandOver({file.string()});
    Started other;
    other.pid = ::fork();
    if (other.pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string path = ui::InstanceSocketPath(window.directory);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::_exit(4);
        }
        ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        pollfd ready = {fd, POLLIN, 0};
        char answer = 0;
        if (::poll(&ready, 1, 60000) != 1) {
            ::_exit(5);
        }
        ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0);
    }
    ASSERT_TRUE(RunEventsUntil([&] { return other.Poll(); }));
    EXPECT_EQ(other.ExitCode(), 0) << "1: answered; 3: no rights to drop; 4: could not connect";
    QApplication::processEvents();
    EXPECT_EQ(window.handOvers, 0);
    EXPECT_EQ(window.w.List().Count(), 0);
}

TEST(SingleInstance, TheChannelLivesOnlyInADirectoryOfTheUsersOwn)
{
    struct Case
    {
        const char* what;
        std::function<std::string(const TempDir&)> runtime; // XDG_RUNTIME_DIR
        bool usable;
    };
    const Case cases[] = {
        {"a private runtime directory",
         [](const TempDir& d) {
             fs::create_directory(d / "run");
             ::chmod((d / "run").c_str(), 0700);
             return (d / "run").string();
         },
         true},
        {"a runtime directory others may enter",
         [](const TempDir& d) {
             fs::create_directory(d / "run");
             ::chmod((d / "run").c_str(), 0755);
             return (d / "run").string();
         },
         false},
        {"a runtime directory that is a link",
         [](const TempDir& d) {
             fs::create_directory(d / "real");
             ::chmod((d / "real").c_str(), 0700);
             fs::create_directory_symlink(d / "real", d / "run");
             return (d / "run").string();
         },
         false},
        {"a relative runtime directory", [](const TempDir&) { return std::string("run"); }, false},
        {"a channel directory others may write in",
         [](const TempDir& d) {
             fs::create_directories(d / "run/tessaro");
             ::chmod((d / "run").c_str(), 0700);
             ::chmod((d / "run/tessaro").c_str(), 0777);
             return (d / "run").string();
         },
         false},
        {"a channel directory that is a link",
         [](const TempDir& d) {
             fs::create_directory(d / "run");
             fs::create_directory(d / "elsewhere");
             ::chmod((d / "run").c_str(), 0700);
             ::chmod((d / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(d / "elsewhere", d / "run/tessaro");
             return (d / "run").string();
         },
         false},
    };
    for (const Case& c : cases) {
        const TempDir d;
        const std::string runtime = c.runtime(d);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const auto directory = ui::InstanceDirectory();
        EXPECT_EQ(directory.has_value(), c.usable) << c.what;
        if (directory) {
            EXPECT_EQ(*directory, runtime + "/tessaro");
            struct stat st = {};
            ASSERT_EQ(::lstat(directory->c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
        }
    }
}

} // namespace
