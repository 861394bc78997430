#pragma once

#include "PendingOutput.h"
#include "base/FileError.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessaro::base {
class EventPump;
}

namespace tessaro::container {

class DiskWaiter;

// Outputs whose sources stay, made durable together instead of one by one:
// each is complete but still without its final name, which the group holds
// for it. A flush syncs every file system they lie on once (syncfs), then
// gives each its name and syncs the file systems again for the new entries.
// An output gets its name only after a sync that began once it was written,
// so a kill or a power cut never leaves a partial output under a final
// name; an output that is not flushed goes as an uncommitted PendingOutput
// goes.
class DurableGroup final
{
public:
    // Outputs held at most before a flush is due: each holds a descriptor,
    // so half of what the process may open beyond a reserve for the rest of
    // the run, between 16 and 4096.
    static size_t MaxOutputs();

    // Holds `output` (complete, created, not committed, `bytes` long) and
    // its final name.
    void Add(std::unique_ptr<PendingOutput> output, uint64_t bytes);

    // Once enough data has come since the last time (kWriteAheadOutputs
    // outputs or kWriteAheadBytes), hands the outputs held so far to the
    // waiter's helper without waiting for it: it syncs their file systems
    // and, once that has succeeded, gives them their names, while the run
    // goes on. The flush waits for it and syncs the new entries with the
    // rest. Nothing is handed over while the helper is busy, or once a sync
    // ahead has failed.
    void WriteAhead(DiskWaiter& waiter);
    static constexpr size_t kWriteAheadOutputs = 256;
    static constexpr uint64_t kWriteAheadBytes = uint64_t(32) << 20;

    bool Empty() const;
    bool Full() const { return m_outputs.size() >= m_maxOutputs; }
    size_t Size() const { return m_outputs.size(); }

    // True when an output held here gets `path` and does not have it yet
    // (as a name compares after lexical normalization).
    bool Holds(const std::filesystem::path& path) const;

    // Makes every output held durable under its final name, waiting through
    // `waiter`. No error, or the first one with the output it concerns;
    // outputs that did not get their name are gone. Either way the group is
    // empty afterwards.
    base::FileError Flush(DiskWaiter& waiter, base::EventPump& host);

    // Drops every output held: none of them gets its name.
    void Discard();

    // Called with the final path of each output once it has its name, on
    // the thread that calls WriteAhead and Flush (names given ahead are told
    // when the group takes in what the helper did).
    void SetNamedListener(std::function<void(const std::filesystem::path&)> listener)
    {
        m_named = std::move(listener);
    }

private:
    // Outputs handed to the helper by a write ahead. The helper alone
    // touches them until the flush, which waits for it first.
    struct AheadBatch
    {
        std::vector<std::unique_ptr<PendingOutput>> outputs;
        std::map<dev_t, const PendingOutput*> fileSystems; // as OneOutputPerFileSystem
        bool synced = false; // the data of every output is on the disk
        int error = 0;       // the sync's, or the first name's that failed
        std::filesystem::path failedPath;

        // On the helper: the sync, then the names.
        void SyncAndName();
    };

    // Takes in what the helper did with the last batch handed to it; only
    // while the helper is idle.
    void Settle();

    // One output on each file system the outputs lie on: a syncfs through
    // its descriptor writes the data of every output on that file system.
    std::map<dev_t, const PendingOutput*> OneOutputPerFileSystem() const;

    const size_t m_maxOutputs = MaxOutputs();
    std::vector<std::unique_ptr<PendingOutput>> m_outputs;
    std::shared_ptr<AheadBatch> m_aheadBatch; // handed to the helper, not yet settled
    int m_aheadSyncError = 0;                 // a sync ahead failed: the flush fails with it
    int m_aheadNameError = 0;                 // the first name ahead that could not be given
    std::filesystem::path m_aheadFailedPath;
    std::map<dev_t, std::filesystem::path> m_namedDirectories; // names given ahead, not yet synced
    std::set<std::string> m_names;
    std::function<void(const std::filesystem::path&)> m_named;
    size_t m_aheadOutputs = 0; // added since the last write ahead
    uint64_t m_aheadBytes = 0;
};

// Forces everything written to the file system that holds `fd` onto the
// disk (syncfs; fsync of `fd` alone where the system has no syncfs). 0 or an
// errno value.
[[nodiscard]] int SyncFileSystemOf(int fd);

} // namespace tessaro::container
