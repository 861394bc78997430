#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tessaro::base {

// A file descriptor that is closed when its holder goes out of scope. Closing
// then never changes errno, which may hold the cause of a failure being
// reported.
class UniqueFd final
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        Reset();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }

    // Closes the descriptor held, if any, leaving errno as it was.
    void Reset()
    {
        if (m_fd >= 0) {
            const int error = errno;
            ::close(m_fd);
            errno = error;
        }
        m_fd = -1;
    }

    // Closes now and reports the result: a delayed write error shows here.
    bool Close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace tessaro::base
