// Whole reads and writes through descriptors: interrupted calls made again,
// a write that the system cuts short ends in the system's own errno. And the
// normal form of a path.
#include "platform/FileIo.h"

#include "../common/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tessaro::platform::NormalPathText;
using tessaro::platform::ReadFull;
using tessaro::platform::ReadFullAt;
using tessaro::platform::ReadSome;
using tessaro::platform::WriteAll;
using tessaro::platform::WriteAllAt;

std::atomic<int> g_signals{0};

void CountSignal(int)
{
    ++g_signals;
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = uint8_t(i * 7 + i / 251);
    }
    return bytes;
}

// A pipe whose ends close with the test.
struct Pipe
{
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

// Signals without SA_RESTART, so a blocked read or write really ends in
// EINTR, sent to the test's thread while it waits in the call under test.
class Interrupts
{
public:
    Interrupts()
    {
        struct sigaction action = {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_old);
        g_signals = 0;
    }
    ~Interrupts() { ::sigaction(SIGUSR1, &m_old, nullptr); }
    static void Send(pthread_t thread)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::pthread_kill(thread, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }

private:
    struct sigaction m_old = {};
};

TEST(FileIo, ReadFullGoesOnAfterSignalsAndPiecesUntilAllIsIn)
{
    const Interrupts interrupts;
    Pipe pipe;
    const std::vector<uint8_t> sent = Pattern(3000);
    const pthread_t reader = ::pthread_self();
    std::thread writer([&] {
        Interrupts::Send(reader); // the read waits for its first byte
        EXPECT_TRUE(WriteAll(pipe.fds[1], sent.data(), 1000));
        Interrupts::Send(reader); // and again for the rest
        EXPECT_TRUE(WriteAll(pipe.fds[1], sent.data() + 1000, 2000));
    });
    std::vector<uint8_t> got(3000);
    const ssize_t n = ReadFull(pipe.fds[0], got.data(), got.size());
    writer.join();
    EXPECT_GE(g_signals.load(), 2);
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(got, sent);
}

TEST(FileIo, WriteAllGoesOnAfterSignalsAndPartialWrites)
{
    const Interrupts interrupts;
    Pipe pipe;
    // The pipe is full before the write starts, so its first call blocks
    // with nothing stored and ends in EINTR; far more than the pipe holds
    // follows, so later calls are cut short by signals and partial writes.
    ASSERT_EQ(::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
    const uint8_t filler = 0xA5;
    size_t filled = 0;
    while (::write(pipe.fds[1], &filler, 1) == 1) {
        ++filled;
    }
    ASSERT_EQ(::fcntl(pipe.fds[1], F_SETFL, 0), 0);
    const std::vector<uint8_t> sent = Pattern(1 << 20);
    const pthread_t writerThread = ::pthread_self();
    std::vector<uint8_t> got;
    std::thread reader([&] {
        Interrupts::Send(writerThread);
        std::vector<uint8_t> piece(4096);
        while (got.size() < filled + sent.size()) {
            const ssize_t n = ReadSome(pipe.fds[0], piece.data(), piece.size());
            if (n <= 0) {
                break; // the write end closed early
            }
            got.insert(got.end(), piece.begin(), piece.begin() + n);
            if (got.size() % (256 * 1024) < 4096) {
                ::pthread_kill(writerThread, SIGUSR1);
            }
        }
    });
    EXPECT_TRUE(WriteAll(pipe.fds[1], sent.data(), sent.size()));
    ::close(pipe.fds[1]); // a write that gave up early ends the reader too
    pipe.fds[1] = -1;
    reader.join();
    EXPECT_GE(g_signals.load(), 1);
    ASSERT_EQ(got.size(), filled + sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin() + std::ptrdiff_t(filled)));
}

TEST(FileIo, FullNonBlockingPipeFailsWithTheSystemsErrno)
{
    Pipe pipe;
    ASSERT_EQ(::fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
    const int capacity = ::fcntl(pipe.fds[1], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    const std::vector<uint8_t> sent = Pattern(size_t(capacity) * 2);
    errno = 0;
    EXPECT_FALSE(WriteAll(pipe.fds[1], sent.data(), sent.size()));
    EXPECT_EQ(errno, EAGAIN);
    // What fitted was written: the failure came after a partial write.
    int queued = 0;
    ASSERT_EQ(::ioctl(pipe.fds[0], FIONREAD, &queued), 0);
    EXPECT_EQ(queued, capacity);
}

// Under a file size limit a write is cut short at the limit and the next
// one fails with EFBIG: both ways of writing give that errno, and the file
// holds what fitted.
TEST(FileIo, FileSizeLimitEndsTheWriteWithEfbig)
{
    char dir[] = "/tmp/fileio.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/out";
    for (const bool positioned : {false, true}) {
        SCOPED_TRACE(positioned ? "WriteAllAt" : "WriteAll");
        const int code = tessaro::test::WithFileSizeLimit(1000, [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) {
                return 10;
            }
            const std::vector<uint8_t> bytes = Pattern(5000);
            errno = 0;
            const bool ok = positioned ? WriteAllAt(fd, bytes.data(), bytes.size(), 500)
                                       : WriteAll(fd, bytes.data(), bytes.size());
            const int error = errno;
            struct stat st;
            ::fstat(fd, &st);
            ::close(fd);
            if (ok) {
                return 1;
            }
            if (error != EFBIG) {
                return 2;
            }
            return st.st_size == 1000 ? 0 : 3;
        });
        EXPECT_EQ(code, 0);
    }
    ::unlink(path.c_str());
    ::rmdir(dir);
}

TEST(FileIo, ReadsStopAtTheEndAndFailuresKeepErrno)
{
    char path[] = "/tmp/fileio.XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> bytes = Pattern(10);
    ASSERT_TRUE(WriteAllAt(fd, bytes.data(), bytes.size(), 0));
    std::vector<uint8_t> got(100, 0);
    EXPECT_EQ(ReadFullAt(fd, got.data(), got.size(), 4), 6);
    EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), got.begin()));
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadFull(fd, got.data(), got.size()), 10);
    EXPECT_EQ(ReadFull(fd, got.data(), got.size()), 0); // at the end
    ::close(fd);
    ::unlink(path);

    errno = 0;
    EXPECT_EQ(ReadFull(fd, got.data(), got.size()), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(WriteAll(fd, bytes.data(), bytes.size()));
    EXPECT_EQ(errno, EBADF);
}

TEST(NormalPathText, SameAsTheLexicallyNormalForm)
{
    // Names that only look like "." or ".." stay; every other form is the
    // library's own normal form.
    for (const char* path :
         {"/a/b.QAV", "a/b", "/a/.b/..c/...", "/", "", ".", "..", "a/", "/a//b", "//a", "/a/./b",
          "/a/../b", "a/..", "../a", "./a", "/a/b/.", "a/b/..", "/a/b/.../c"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(NormalPathText(path), std::filesystem::path(path).lexically_normal().native());
    }
}

} // namespace
