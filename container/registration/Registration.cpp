#include "Registration.h"

#include "DirectoryScan.h"
#include "container/format/QavFormat.h"

#include <cerrno>
#include <charconv>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tessaro::container {
namespace {

// Appends `value` in decimal digits to `text`.
void AppendNumber(std::string& text, size_t value)
{
    char digits[24];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value);
    text.append(std::begin(digits), end);
}

} // namespace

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
    // The walk reads each file's first bytes for the type column while it
    // has the file's directory open, many files to a system call.
    collector.SetReadStarts(qav::kMagicSize);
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
    std::optional<uint32_t> lastDir;
    std::string caption, dirText;
    // The status text, its number part written again for each file.
    const std::string statusHead = "ファイルを調査中 ";
    const std::string statusTail = "/" + std::to_string(n);
    std::string status;
    for (size_t i = 0; i < n; ++i) {
        const FoundFile& file = found[i];
        // A FIFO, socket or device in the tree is never registered: a run
        // would hang on it or harm it.
        if (file.attrib & kAttrSystem) {
            host.PassedOver({collector.PathOf(file), PassOverReason::NotRegular, 0});
        } else {
            if (lastDir != file.dir) {
                SplitRowPath(collector.PathOf(file), caption, dirText);
                lastDir = file.dir;
            }
            list.RegisterFound(dirText, file.name, file.size, file.time, count, file.start);
        }
        status.assign(statusHead);
        AppendNumber(status, i + 1);
        status.append(statusTail);
        host.SetStatusText(status);
        if (i % 10 == 9) {
            host.ProcessEvents();
        }
    }
    list.FlushBatch();
    host.SetStatusText("");
    host.SetScanning(false);
}

} // namespace tessaro::container
