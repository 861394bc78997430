#include "Registration.h"

#include "DirectoryScan.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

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
    for (size_t i = 0; i < n; ++i) {
        // A FIFO, socket or device in the tree is never registered: a run
        // would hang on it or harm it.
        if (found[i].attrib & kAttrSystem) {
            host.PassedOver({FoundFilePath(found[i]), PassOverReason::NotRegular, 0});
        } else {
            list.RegisterFile(FoundFilePath(found[i]), count);
        }
        host.SetStatusText("ファイルを調査中 " + std::to_string(i + 1) + "/" + std::to_string(n));
        if (i % 10 == 9) {
            host.ProcessEvents();
        }
    }
    host.SetStatusText("");
    host.SetScanning(false);
}

} // namespace tessaro::container
