#include "TreeOutput.h"

#include "container/registration/FileList.h"
#include "platform/ErrorText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::cli {
namespace {

// The parts of `path`, without empty and "." parts.
std::vector<std::string> Parts(const std::filesystem::path& path)
{
    std::vector<std::string> parts;
    for (const auto& part : path) {
        const std::string& text = part.native();
        if (!text.empty() && text != "." && text != "/") {
            parts.push_back(text);
        }
    }
    return parts;
}

std::string Join(const std::filesystem::path& base, const std::vector<std::string>& parts)
{
    std::filesystem::path path = base;
    for (const std::string& part : parts) {
        path /= part;
    }
    return path.native();
}

} // namespace

TreeOutput::TreeOutput(std::filesystem::path outputDirectory)
    : m_outputDirectory(std::move(outputDirectory))
{
}

void TreeOutput::Remember(const std::string& rowPath, const std::filesystem::path& given,
                          bool directory)
{
    if (m_relative.contains(rowPath)) {
        return; // registered once, from where it was named first
    }
    std::vector<std::string> relative;
    if (directory) {
        // Registered paths are absolute and normal as the system reads them:
        // so is this.
        const std::vector<std::string> base = Parts(container::SystemNormalPath(given));
        const std::vector<std::string> parent = Parts(std::filesystem::path(rowPath).parent_path());
        size_t k = 0;
        while (k < base.size() && k < parent.size() && base[k] == parent[k]) {
            ++k;
        }
        if (k != base.size()) {
            relative = {".."}; // not below what was named: refused when placed
        } else {
            relative.assign(parent.begin() + long(k), parent.end());
        }
    }
    m_relative.emplace(rowPath, std::move(relative));
}

std::optional<std::filesystem::path> TreeOutput::Place(const std::string& rowPath, std::string& why)
{
    const auto found = m_relative.find(rowPath);
    const std::vector<std::string> relative =
        found != m_relative.end() ? found->second : std::vector<std::string>{};
    for (const std::string& part : relative) {
        if (part == ".." || part == "." || part.find('/') != std::string::npos) {
            why = "出力先が出力ディレクトリの外になります";
            return std::nullopt;
        }
    }
    // The output directory itself was named by the user: a link there is
    // followed. Below it, nothing is.
    base::UniqueFd dir(::open(m_outputDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        why = m_outputDirectory.native() + ": " + platform::ErrorText(errno);
        return std::nullopt;
    }
    for (size_t i = 0; i < relative.size(); ++i) {
        const std::string& part = relative[i];
        const std::string shown =
            Join(m_outputDirectory, {relative.begin(), relative.begin() + long(i) + 1});
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(dir.get(), part.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            // 0777 and the umask, as mkdir -p makes them; someone else
            // making it meanwhile is as good.
            if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                why = shown + ": " + platform::ErrorText(errno);
                return std::nullopt;
            }
            fd = ::openat(dir.get(), part.c_str(), kFlags);
        }
        if (fd < 0) {
            why = errno == ELOOP || errno == ENOTDIR
                      ? shown + " はシンボリックリンクかディレクトリでないため、出力ディレクトリの"
                                "外に出る"
                                "おそれがあります"
                      : shown + ": " + platform::ErrorText(errno);
            return std::nullopt;
        }
        dir = base::UniqueFd(fd);
    }
    return Join(m_outputDirectory, relative);
}

} // namespace tessaro::cli
