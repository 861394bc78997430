#include "Registration.h"

#include "DirectoryScan.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::container {

void RegisterPath(FileList& list, const std::filesystem::path& path, bool withSubdirectories,
                  RegistrationHost& host)
{
    if (path.empty()) {
        return;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        host.PassedOver({path.string(),
                         error == ENOENT || error == ENOTDIR ? PassOverReason::NotFound
                                                             : PassOverReason::Unreadable,
                         error});
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        ScanDirectory(list, path, withSubdirectories, host);
    } else if (!S_ISREG(st.st_mode)) {
        host.PassedOver({path.string(), PassOverReason::NotRegular, 0});
    } else {
        list.RegisterFile(path, list.Count());
    }
}

void ScanDirectory(FileList& list, const std::filesystem::path& directory, bool withSubdirectories,
                   RegistrationHost& host)
{
    host.SetScanning(true);
    host.SetStatusText("ディレクトリを検索中");
    host.ProcessEvents();

    DirToFileEntry collector;
    collector.SetPulse([&host] { host.ProcessEvents(); });
    collector.Search(directory.string(),
                     withSubdirectories ? kScanWithSubdirectories : kScanWithoutSubdirectories);

    for (const PassedOverPath& passed : collector.PassedOver()) {
        host.PassedOver(passed);
    }
    host.SetStatusText("ファイルを調査中");
    host.ProcessEvents();

    const auto& found = collector.Entries();
    const size_t n = found.size();
    const int count = list.Count();
    // The rows join the list in batches: the host lets them in (FlushBatch)
    // before an event pass it really runs, so its views hear of them once
    // per pass; whatever happens, the rows registered so far join it.
    struct BatchGuard
    {
        FileList& list;
        ~BatchGuard() { list.EndBatch(); }
    } batch{list};
    list.BeginBatch();
    // The entries of one directory come together: its directory text is
    // worked out once.
    const std::string* lastDir = nullptr;
    std::string caption, dirText;
    // That directory, open, so each file's type is read by its name alone.
    struct DirectoryFd
    {
        int fd = -1;
        ~DirectoryFd() { Reset(-1); }
        void Reset(int to)
        {
            if (fd >= 0) {
                ::close(fd);
            }
            fd = to;
        }
    } directoryFd;
    for (size_t i = 0; i < n; ++i) {
        const FoundFile& file = found[i];
        // A FIFO, socket or device in the tree is never registered: a run
        // would hang on it or harm it.
        if (file.attrib & kAttrSystem) {
            host.PassedOver({FoundFilePath(file), PassOverReason::NotRegular, 0});
        } else {
            if (!lastDir || *lastDir != file.dir) {
                SplitRowPath(FoundFilePath(file), caption, dirText);
                lastDir = &file.dir;
                directoryFd.Reset(::open(file.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            list.RegisterFound(dirText, file.name, file.size, file.time, count, directoryFd.fd);
        }
        host.SetStatusText("ファイルを調査中 " + std::to_string(i + 1) + "/" + std::to_string(n));
        if (i % 10 == 9) {
            host.ProcessEvents();
        }
    }
    list.FlushBatch();
    host.SetStatusText("");
    host.SetScanning(false);
}

} // namespace tessaro::container
