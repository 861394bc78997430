#include "Registration.h"

#include "DirectoryScan.h"

#include <string>
#include <sys/stat.h>

namespace tessaro::container {

void RegisterPath(FileList& list, const std::filesystem::path& path, bool withSubdirectories,
                  RegistrationHost& host)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        ScanDirectory(list, path, withSubdirectories, host);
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
    collector.Search(directory.string(),
                     withSubdirectories ? kScanWithSubdirectories : kScanWithoutSubdirectories);

    host.SetStatusText("ファイルを調査中");
    host.ProcessEvents();

    const auto& found = collector.Entries();
    const size_t n = found.size();
    const int count = list.Count();
    for (size_t i = 0; i < n; ++i) {
        list.RegisterFile(FoundFilePath(found[i]), count);
        host.SetStatusText("ファイルを調査中 " + std::to_string(i + 1) + "/" + std::to_string(n));
        if (i % 10 == 9) {
            host.ProcessEvents();
        }
    }
    host.SetStatusText("");
    host.SetScanning(false);
}

} // namespace tessaro::container
