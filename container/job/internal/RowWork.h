#pragma once

// What the steps of one row of a file job work on, and what the steps that
// may run on a worker use instead of the run's own.

#include "CancelCheck.h"
#include "FileJobGuards.h"
#include "SourceRemoval.h"
#include "base/UniqueFd.h"
#include "container/durable/PendingOutput.h"
#include "container/format/AccessFile.h"
#include "container/job/JobHost.h"
#include "container/job/JobSettings.h"
#include "engine/CipherJob.h"
#include "engine/StreamProcessor.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tessaro::container::filejob {

// What a run does with a row. The numbers are those of the cipher job's
// direction.
enum class Direction : int
{
    Encrypt = 0,
    Decrypt = 1,
};

// The cipher job's direction for `direction`.
constexpr int32_t CipherDirectionOf(Direction direction)
{
    return static_cast<int32_t>(direction);
}

// What the steps of one row share. The members go in the reverse order of
// their making: the status is emptied first, then an uncommitted output goes,
// the header is put back, the archive goes and the source is closed last.
struct RowWork
{
    RowWork(JobHost& host, const JobSettings& settings, Direction direction, bool withHeader,
            AccessFile& file, bool wipe)
        : settings(settings), direction(direction), withHeader(withHeader), file(file),
          source(file.Path), archive(wipe), status(host)
    {
    }

    // The settings of the row (without the key text): the steps that may run
    // on a worker read these, never the run's.
    const JobSettings settings;
    int row = -1; // the row's place in the list by the time it is committed
    const Direction direction;
    const bool withHeader; // the container has a header (or gets one)
    AccessFile& file;
    const std::filesystem::path source;
    std::filesystem::path outputDirectory;
    std::filesystem::path input; // the source, or its archive when compressing
    // The input open for reading: the source's descriptor, or the archive's.
    int InputFd() const { return archiveFd.get() >= 0 ? archiveFd.get() : opened.fd(); }
    int64_t inputSize = 0; // known on encryption and without header
    std::filesystem::path output;
    int32_t countByte = -1; // a decryption without header: its last block's count byte
    bool removalChosen = false;
    bool removesSource = false; // removal chosen and the source not read-only
    // The output joins the run's durable group instead of being synced and
    // named at once: its source stays and nothing after the commit needs it
    // under its name.
    bool grouped = false;
    OpenedSource opened;
    ArchiveGuard archive;
    base::UniqueFd archiveFd; // the archive, open when compressing
    HeaderRestore restore;
    // The container's header, written by the stream in front of the payload.
    std::string header;
    std::unique_ptr<PendingOutput> pending;
    StatusGuard status;
};

// What the steps that may run on a worker (the stream and the read-back)
// use instead of the run's own: a record of the job, a host for progress and
// events, and a way to wait for the disk.
struct RowRunner
{
    engine::CipherJob& job;
    engine::StreamHost& host;
    CancelCheck cancelled;
    std::function<int(const std::function<int()>&)> waitForDisk;
};

} // namespace tessaro::container::filejob
