#include "ArchiverLibrary.h"

#include "platform/FileIo.h"

#include <cstdlib>
#include <dlfcn.h>
#include <system_error>

namespace tessaro::container {

std::vector<std::filesystem::path> ArchiverSearchDirectories()
{
    std::vector<std::filesystem::path> dirs;
    if (const char* dir = std::getenv(kArchiverDirVariable); dir && *dir) {
        dirs.emplace_back(dir);
    }
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        dirs.push_back(self.parent_path());
#ifdef TESSARO_INSTALL_LIBDIR_FROM_BINDIR
        // The install location as seen from the installed program: right
        // wherever the installed tree was put (another prefix, a staging
        // directory, a package unpacked elsewhere).
        dirs.push_back(
            (self.parent_path() / TESSARO_INSTALL_LIBDIR_FROM_BINDIR).lexically_normal());
#endif
    }
#ifdef TESSARO_INSTALL_LIBDIR
    dirs.emplace_back(TESSARO_INSTALL_LIBDIR);
#endif
    return dirs;
}

namespace {

// The symbol `name` of the first library found.
void* BindSymbol(const char* name, bool* loaded)
{
    if (loaded) {
        *loaded = false;
    }
    for (const auto& dir : ArchiverSearchDirectories()) {
        const auto path = dir / kArchiverFileName;
        // An absolute path: the loader's own search (and the current
        // directory) never comes into it.
        if (!path.is_absolute()) {
            continue;
        }
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            continue;
        }
        if (loaded) {
            *loaded = true;
        }
        // The handle is kept: the library stays loaded until the program ends.
        return ::dlsym(handle, name);
    }
    return nullptr;
}

} // namespace

bool IsLhaArchive(const std::filesystem::path& path)
{
    int error = 0;
    const base::UniqueFd file = platform::OpenRegularFile(path.c_str(), error);
    unsigned char head[7];
    return file.get() >= 0 &&
           platform::ReadFull(file.get(), head, sizeof head) == ssize_t(sizeof head) &&
           head[2] == '-' && head[3] == 'l' && head[4] == 'h' && head[6] == '-';
}

UnlhaFunction BindArchiver(bool* loaded)
{
    return reinterpret_cast<UnlhaFunction>(BindSymbol("Unlha", loaded));
}

UnlhaExFunction BindArchiverEx(bool* loaded)
{
    return reinterpret_cast<UnlhaExFunction>(BindSymbol("UnlhaEx", loaded));
}

UnlhaTestMemoryFunction BindArchiverTestMemory(bool* loaded)
{
    return reinterpret_cast<UnlhaTestMemoryFunction>(BindSymbol("UnlhaTestMemory", loaded));
}

} // namespace tessaro::container
