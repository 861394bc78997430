/*
 * Opens files as descriptors already proven to be regular, splits paths at their last slash, and
 * makes random name endings.
 */
#include "FileUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace tessaro::unlha {

Status OpenRegular(const std::string& path, base::UniqueFd& fd, struct stat& st)
{
    // The file's type is known only after opening, so O_NOCTTY keeps a terminal from becoming the
    // controlling one meanwhile.
    fd = base::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return Status::Failure(WithCause("cannot open \"" + path + "\"", errno));
    }
    // Asks the descriptor, not the path, so a rename in between cannot swap the file examined.
    if (::fstat(fd.get(), &st) != 0) {
        return Status::Failure(WithCause("cannot examine \"" + path + "\"", errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Status::Failure("\"" + path + "\" is not a regular file");
    }
    return Status::Success();
}

Status OpenRegularBelowLimit(const std::string& path, base::UniqueFd& fd, struct stat& st)
{
    Status s = OpenRegular(path, fd, st);
    if (s.ok && static_cast<uint64_t>(st.st_size) >= kSizeLimit) {
        return Status::Failure("\"" + path + "\" is 4 GiB or larger");
    }
    return s;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/a" the slash is kept, as cutting at 0 would leave an empty string; "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix()
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One engine per thread, seeded on first use, needs no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string s;
    for (int i = 0; i < 10; ++i) {
        // sizeof counts the terminating NUL, so 1 is taken off: indexes run 0 to 35.
        s += kChars[engine() % (sizeof kChars - 1)];
    }
    return s;
}

} // namespace tessaro::unlha
