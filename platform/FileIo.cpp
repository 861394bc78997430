#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::platform {
namespace {

// `size` bytes through `call(data, size, offset)` (read or pread, write or
// pwrite) until done, the end (a call that moves nothing) or an error;
// interrupted calls are made again. The count moved, or -1 with errno set.
template <typename Byte, typename Call>
ssize_t Transfer(Byte* data, size_t size, int64_t offset, Call call)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = call(data + done, size - done, offset + int64_t(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

// A whole write: a call that stores nothing without an error would repeat
// forever, so it ends the write with EIO.
bool Whole(ssize_t written, size_t size)
{
    if (written < 0) {
        return false;
    }
    if (size_t(written) < size) {
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

ssize_t ReadSome(int fd, void* data, size_t size)
{
    while (true) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

ssize_t ReadFull(int fd, void* data, size_t size)
{
    return Transfer(static_cast<uint8_t*>(data), size, 0,
                    [fd](uint8_t* p, size_t n, int64_t) { return ::read(fd, p, n); });
}

ssize_t ReadFullAt(int fd, void* data, size_t size, int64_t offset)
{
    return Transfer(
        static_cast<uint8_t*>(data), size, offset,
        [fd](uint8_t* p, size_t n, int64_t at) { return ::pread(fd, p, n, off_t(at)); });
}

bool WriteAll(int fd, const void* data, size_t size)
{
    return Whole(Transfer(static_cast<const uint8_t*>(data), size, 0,
                          [fd](const uint8_t* p, size_t n, int64_t) { return ::write(fd, p, n); }),
                 size);
}

bool WriteAllAt(int fd, const void* data, size_t size, int64_t offset)
{
    return Whole(Transfer(static_cast<const uint8_t*>(data), size, offset,
                          [fd](const uint8_t* p, size_t n, int64_t at) {
                              return ::pwrite(fd, p, n, off_t(at));
                          }),
                 size);
}

bool PathExists(const std::filesystem::path& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string NormalPathText(const std::filesystem::path& path)
{
    // Normal already: not empty, and no component empty (a doubled or a
    // trailing "/"), "." or "..".
    const std::string& text = path.native();
    bool normal = !text.empty();
    for (size_t at = normal && text.front() == '/' ? 1 : 0; normal && at <= text.size();) {
        const size_t slash = std::min(text.find('/', at), text.size());
        const std::string_view part(text.data() + at, slash - at);
        normal = !part.empty() && part != "." && part != "..";
        at = slash + 1;
    }
    return normal ? text : path.lexically_normal().native();
}

base::UniqueFd OpenRegularFile(const char* path, int& error, struct stat* status)
{
    base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        error = errno;
        return base::UniqueFd();
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotRegularFile;
        return base::UniqueFd();
    }
    // Reads of a regular file never wait anyway; the flag goes so that the
    // descriptor behaves as any other.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = errno;
        return base::UniqueFd();
    }
    if (status) {
        *status = st;
    }
    error = 0;
    return fd;
}

} // namespace tessaro::platform
