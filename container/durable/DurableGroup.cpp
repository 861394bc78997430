#include "DurableGroup.h"

#include "DiskWaiter.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace tessaro::container {
namespace {

// The directory of each output chosen for its file system (see
// OneOutputPerFileSystem), through which the new names are synced.
std::map<dev_t, std::filesystem::path>
DirectoriesOf(const std::map<dev_t, const PendingOutput*>& fileSystems)
{
    std::map<dev_t, std::filesystem::path> directories;
    for (const auto& [device, output] : fileSystems) {
        directories.emplace(device, output->FinalPath().parent_path());
    }
    return directories;
}

} // namespace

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
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 4096;
    }
    const rlim_t room = limit.rlim_cur > kReserve ? (limit.rlim_cur - kReserve) / 2 : 0;
    return size_t(std::clamp<rlim_t>(room, 16, 4096));
}

void DurableGroup::Add(std::unique_ptr<PendingOutput> output, uint64_t bytes)
{
    m_names.insert(platform::NormalPathText(output->FinalPath()));
    m_outputs.push_back(std::move(output));
    ++m_aheadOutputs;
    m_aheadBytes += bytes;
}

std::map<dev_t, const PendingOutput*> DurableGroup::OneOutputPerFileSystem() const
{
    std::map<dev_t, const PendingOutput*> fileSystems;
    for (const auto& output : m_outputs) {
        fileSystems.emplace(output->Device(), output.get());
    }
    return fileSystems;
}

void DurableGroup::AheadBatch::SyncAndName()
{
    for (const auto& [device, output] : fileSystems) {
        if (const int rc = SyncFileSystemOf(output->Fd()); rc != 0) {
            error = rc;
            failedPath = output->FinalPath();
            return; // not one of them is named
        }
    }
    synced = true;
    for (const auto& output : outputs) {
        if (const int rc = output->Commit(); rc != 0 && error == 0) {
            error = rc;
            failedPath = output->FinalPath();
        }
    }
}

void DurableGroup::Settle()
{
    if (!m_aheadBatch) {
        return;
    }
    const std::shared_ptr<AheadBatch> batch = std::move(m_aheadBatch);
    m_aheadBatch.reset();
    if (!batch->synced) {
        // Not one of them got its name; they go with the batch.
        if (m_aheadSyncError == 0) {
            m_aheadSyncError = batch->error;
            m_aheadFailedPath = batch->failedPath;
        }
        return;
    }
    if (batch->error != 0 && m_aheadNameError == 0) {
        m_aheadNameError = batch->error;
        m_aheadFailedPath = batch->failedPath;
    }
    m_namedDirectories.merge(DirectoriesOf(batch->fileSystems));
    // A name given is on the file system now, where a check finds it; one
    // that could not be given is free again. Either way the group lets it
    // go, and what it holds stays bounded however long the run.
    for (const auto& output : batch->outputs) {
        m_names.erase(platform::NormalPathText(output->FinalPath()));
        if (output->Committed() && m_named) {
            m_named(output->FinalPath());
        }
    }
}

void DurableGroup::WriteAhead(DiskWaiter& waiter)
{
    if (m_outputs.empty() ||
        (m_aheadOutputs < kWriteAheadOutputs && m_aheadBytes < kWriteAheadBytes) ||
        !waiter.Idle()) {
        return;
    }
    // The helper is idle: what it did with the last batch is settled. After
    // a sync that failed nothing more goes ahead; the flush fails with it.
    Settle();
    if (m_aheadSyncError != 0) {
        return;
    }
    // The outputs held so far go to the helper, which syncs their file
    // systems and then, their data on the disk, gives them their names,
    // while the run goes on: the flush is left with the rest. Their names
    // stay held here until then, and the flush syncs the new entries.
    auto batch = std::make_shared<AheadBatch>();
    batch->fileSystems = OneOutputPerFileSystem();
    batch->outputs = std::move(m_outputs);
    m_outputs.clear();
    if (!waiter.Start([batch] {
            batch->SyncAndName();
            return 0;
        })) {
        m_outputs = std::move(batch->outputs);
        return;
    }
    m_aheadBatch = std::move(batch);
    m_aheadOutputs = 0;
    m_aheadBytes = 0;
}

bool DurableGroup::Holds(const std::filesystem::path& path) const
{
    return !m_names.empty() && m_names.contains(platform::NormalPathText(path));
}

bool DurableGroup::Empty() const
{
    return m_outputs.empty() && !m_aheadBatch && m_namedDirectories.empty() &&
           m_aheadSyncError == 0 && m_aheadNameError == 0;
}

void DurableGroup::Discard()
{
    m_aheadOutputs = 0;
    m_aheadBytes = 0;
    m_outputs.clear();    // each uncommitted output removes itself
    m_aheadBatch.reset(); // the helper is done with it, or keeps its own
    m_aheadSyncError = 0;
    m_aheadNameError = 0;
    m_aheadFailedPath.clear();
    m_namedDirectories.clear();
    m_names.clear();
}

base::FileError DurableGroup::Flush(DiskWaiter& waiter, base::EventPump& host)
{
    base::FileError result;
    if (Empty()) {
        return result;
    }
    const auto fileSystems = OneOutputPerFileSystem();
    const auto syncAll = [&]() -> int {
        for (const auto& [device, output] : fileSystems) {
            if (const int rc = SyncFileSystemOf(output->Fd()); rc != 0) {
                result.path = output->FinalPath();
                return rc;
            }
        }
        return 0;
    };
    // The data first: nothing gets its name before it is on the disk. The
    // wait comes after what the helper was given ahead.
    result.error = waiter.Wait(host, syncAll);
    Settle();
    if (result.error == 0 && m_aheadSyncError != 0) {
        result.error = m_aheadSyncError;
        result.path = m_aheadFailedPath;
    }
    if (result.Failed()) {
        Discard();
        return result;
    }
    if (m_aheadNameError != 0) {
        result.error = m_aheadNameError;
        result.path = m_aheadFailedPath;
    }
    for (const auto& output : m_outputs) {
        if (const int rc = output->Commit(); rc != 0) {
            if (!result.Failed()) {
                result.error = rc;
                result.path = output->FinalPath();
            }
        } else if (m_named) {
            m_named(output->FinalPath());
        }
    }
    // Then the new names, through a directory on each file system.
    std::map<dev_t, std::filesystem::path> directories = DirectoriesOf(fileSystems);
    directories.merge(m_namedDirectories);
    Discard();
    const auto syncNames = [&]() -> int {
        for (const auto& [device, directory] : directories) {
            const int fd = ::open(directory.empty() ? "." : directory.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                result.path = directory;
                return errno;
            }
            const int rc = SyncFileSystemOf(fd);
            ::close(fd);
            if (rc != 0) {
                result.path = directory;
                return rc;
            }
        }
        return 0;
    };
    if (const int rc = waiter.Wait(host, syncNames); rc != 0 && !result.Failed()) {
        result.error = rc;
    }
    return result;
}

} // namespace tessaro::container
