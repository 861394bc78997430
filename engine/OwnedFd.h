#pragma once

#include <cerrno>
#include <unistd.h>

namespace tessaro::engine {

// A descriptor the engine opened itself, closed when its holder goes out of
// scope. Closing then never changes errno, which may hold the cause of a
// failure being reported.
class OwnedFd final
{
public:
    explicit OwnedFd(int fd) : m_fd(fd) {}
    ~OwnedFd()
    {
        if (m_fd >= 0) {
            const int error = errno;
            ::close(m_fd);
            errno = error;
        }
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return m_fd; }

    // Closes it now; false when the close reported an error (a delayed write
    // error shows here).
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace tessaro::engine
