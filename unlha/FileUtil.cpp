#include "FileUtil.h"

#include <random>
#include <unistd.h>

namespace tessaro::unlha {

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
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
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string s;
    for (int i = 0; i < 10; ++i) {
        s += kChars[engine() % (sizeof kChars - 1)];
    }
    return s;
}

} // namespace tessaro::unlha
