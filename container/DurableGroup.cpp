/*
 * Collects finished but unnamed outputs so that many files share a few disk syncs. Add gathers
 * them, WriteAhead starts syncing early on the helper, and Flush syncs the data, commits the names
 * and then syncs those. Each sync goes through one output or directory per device. Every flush
 * that had outputs leaves the group empty, whether it succeeded or failed.
 */
#include "DurableGroup.h"

#include "DiskWaiter.h"
#include "OutputPath.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace tessaro::container {

int SyncFileSystemOf(int fd)
{
    if (::syncfs(fd) == 0) {
        return 0;
    }
    if (errno != ENOSYS) {
        return errno;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

size_t DurableGroup::MaxOutputs()
{
    constexpr rlim_t kReserve = 256;
    struct rlimit limit;
    // Each output is counted as two descriptors beyond the reserve: a limit of 1024 gives (1024 -
    // 256) / 2 = 384. A limit of 256 or less gives the floor of 16.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 4096;
    }
    const rlim_t room = limit.rlim_cur > kReserve ? (limit.rlim_cur - kReserve) / 2 : 0;
    return size_t(std::clamp<rlim_t>(room, 16, 4096));
}

void DurableGroup::Add(std::unique_ptr<PendingOutput> output, uint64_t bytes)
{
    // The name is taken before the move below empties the pointer. Holds must normalise the same
    // way, or a taken name would look free.
    m_names.insert(NormalPathText(output->FinalPath()));
    m_outputs.push_back(std::move(output));
    ++m_aheadOutputs;
    m_aheadBytes += bytes;
}

std::map<dev_t, const PendingOutput*> DurableGroup::OneOutputPerFileSystem() const
{
    std::map<dev_t, const PendingOutput*> fileSystems;
    for (const auto& output : m_outputs) {
        // emplace keeps the first output of a device and ignores later ones. The pointers last
        // only as long as m_outputs does.
        fileSystems.emplace(output->Device(), output.get());
    }
    return fileSystems;
}

void DurableGroup::WriteAhead(DiskWaiter& waiter)
{
    // Either threshold is enough to start, but a busy helper puts it off; the counts stay, so a
    // later call tries again.
    if (m_outputs.empty() ||
        (m_aheadOutputs < kWriteAheadOutputs && m_aheadBytes < kWriteAheadBytes) ||
        !waiter.Idle()) {
        return;
    }
    // Descriptors of their own, which the work closes when it is done or
    // dropped: the outputs may be flushed while the helper syncs.
    auto fds = std::make_shared<std::vector<platform::UniqueFd>>();
    for (const auto& [device, output] : OneOutputPerFileSystem()) {
        platform::UniqueFd fd(::fcntl(output->Fd(), F_DUPFD_CLOEXEC, 0));
        if (fd.get() >= 0) {
            fds->push_back(std::move(fd));
        }
    }
    // What fails here fails again in the flush, which reports it.
    if (waiter.Start([fds] {
            for (const auto& fd : *fds) {
                SyncFileSystemOf(fd.get());
            }
            return 0;
        })) {
        // Reset only once the helper has taken the work. The outputs stay in the group, since they
        // still await their names.
        m_aheadOutputs = 0;
        m_aheadBytes = 0;
    }
}

bool DurableGroup::Holds(const std::filesystem::path& path) const
{
    return !m_names.empty() && m_names.contains(NormalPathText(path));
}

void DurableGroup::Discard()
{
    m_aheadOutputs = 0;
    m_aheadBytes = 0;
    m_outputs.clear(); // each uncommitted output removes itself
    m_names.clear();
}

int DurableGroup::Flush(DiskWaiter& waiter, engine::StreamHost& host,
                        std::filesystem::path& failedPath)
{
    if (m_outputs.empty()) {
        return 0;
    }
    const auto fileSystems = OneOutputPerFileSystem();
    const auto syncAll = [&]() -> int {
        for (const auto& [device, output] : fileSystems) {
            if (const int rc = SyncFileSystemOf(output->Fd()); rc != 0) {
                failedPath = output->FinalPath();
                return rc;
            }
        }
        return 0;
    };
    // The data first: nothing gets its name before it is on the disk.
    if (const int rc = waiter.Wait(host, syncAll); rc != 0) {
        // No output has its final name yet, so the whole group is dropped.
        Discard();
        return rc;
    }
    int firstError = 0;
    for (const auto& output : m_outputs) {
        // One failed commit does not hold back the others; the first error and its path are
        // reported.
        if (const int rc = output->Commit(); rc != 0) {
            if (firstError == 0) {
                firstError = rc;
                failedPath = output->FinalPath();
            }
        }
    }
    // Then the new names, through a directory on each file system.
    std::map<dev_t, std::filesystem::path> directories;
    // The directories are copied out now because Discard destroys the outputs these pointers lead
    // to.
    for (const auto& [device, output] : fileSystems) {
        directories.emplace(device, output->FinalPath().parent_path());
    }
    Discard();
    const auto syncNames = [&]() -> int {
        for (const auto& [device, directory] : directories) {
            // An output named without a directory has an empty parent path, which stands for the
            // working directory.
            const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                failedPath = directory;
                return errno;
            }
            const int rc = SyncFileSystemOf(fd);
            ::close(fd);
            if (rc != 0) {
                failedPath = directory;
                return rc;
            }
        }
        return 0;
    };
    // A commit error found earlier keeps precedence over a failure to sync the names.
    if (const int rc = waiter.Wait(host, syncNames); rc != 0 && firstError == 0) {
        firstError = rc;
    }
    return firstError;
}

} // namespace tessaro::container
