#pragma once

// The run of a file job over the list's rows, shared by the files that hold
// its parts: the run and its rows in turn (FileJob.cpp), the rows on a pool of
// workers (FileJobWorkers.cpp), the steps of a row up to its stream
// (FileJobRowSteps.cpp), and the check and commit of a row's output
// (OutputCommit.cpp).

#include "CompressionStage.h"
#include "FileJobGuards.h"
#include "FileJobRowEnd.h"
#include "RowOrderedHost.h"
#include "ScratchDirectory.h"
#include "SourceRemoval.h"
#include "base/UniqueFd.h"
#include "container/durable/DiskWaiter.h"
#include "container/durable/DurableGroup.h"
#include "container/durable/PendingOutput.h"
#include "container/durable/WorkerPool.h"
#include "container/format/AccessFile.h"
#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/job/JobSettings.h"
#include "container/registration/FileList.h"
#include "engine/CipherJob.h"
#include "engine/KeyMaterial.h"
#include "engine/StreamProcessor.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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

// A worker's host for a stream: it keeps the position for the run's progress
// and passes a stop of the run on to the row's job record.
class WorkerStreamHost final : public engine::StreamHost
{
public:
    WorkerStreamHost(engine::CipherJob& job, const std::atomic<engine::CancelRequest>& stop)
        : m_job(job), m_stop(stop)
    {
    }
    void SetProgress(int position) override { this->position = position; }
    void ProcessEvents() override
    {
        if (const auto stop = m_stop.load(); stop != engine::CancelRequest::None) {
            m_job.Cancel = stop;
        }
    }
    std::atomic<int> position{0};

private:
    engine::CipherJob& m_job;
    const std::atomic<engine::CancelRequest>& m_stop;
};

// A row under way in a run on several workers, from its first step until the
// host has heard how it ended.
struct RowInFlight
{
    FileRow* row = nullptr;
    uint64_t size = 0;
    HeardCalls heard; // what it said before it was the first one under way
    std::unique_ptr<RowWork> work;
    std::optional<RowEnd> frontEnd;  // its first steps ended it
    std::optional<RowEnd> workerEnd; // its worker ended it (else it is committed)
    std::unique_ptr<engine::CipherJob> job;
    std::unique_ptr<WorkerStreamHost> streamHost;
    std::atomic<bool> finished{false}; // its worker is done, or it never had one
};

class FileJobRun final
{
public:
    FileJobRun(JobHost& host, CompressionStage& stage, JobReport& report, int workers)
        : m_realHost(host), m_relay(host, [this] { FinishEarlier(); }),
          m_host(workers > 1 ? static_cast<JobHost&>(m_relay) : host), m_stage(stage),
          m_report(report), m_workers(workers)
    {
        // Outputs of the group are no row's: the host hears of their names
        // as they come, whatever row is under way.
        m_group.SetNamedListener(
            [this](const std::filesystem::path& output) { m_realHost.OutputNamed(output); });
    }
    ~FileJobRun() { explicit_bzero(m_key.data(), m_key.size()); }
    FileJobRun(const FileJobRun&) = delete;
    FileJobRun& operator=(const FileJobRun&) = delete;

    FileJobResult Run();

private:
    // The run itself, up to its last row.
    FileJobResult RunRows();
    // Checks the algorithms and, when compressing, loads the archiver and
    // makes the scratch directory; the run's result when it cannot go on.
    std::optional<FileJobResult> PrepareRun(const JobSettings& settings);
    // The run's key and key check from the settings, which the run keeps
    // from here on (the key text cleared); the run's result when there is
    // no key.
    std::optional<FileJobResult> MakeKey(JobSettings& settings);
    // Ends the rows' part of a run that ended with `result`: the durable
    // group is flushed, and a failure there is the run's.
    FileJobResult FinishRows(FileJobResult result);
    // The rows one after the other, each whole before the next.
    FileJobResult RunRowsInTurn();
    // The rows on a pool of workers: the steps that talk to the user and
    // name the output run here in row order, the streams and read-backs on
    // the workers, and the host hears each row whole and in row order.
    FileJobResult RunRowsOnWorkers(WorkerPool& pool);
    // Waits for the first row under way and ends it as the host hears it.
    void CompleteHead();
    // Completes every row before the one whose first steps are running, and
    // lets the host hear what that one said so far.
    void FinishEarlier();
    // Stops and forgets the rows under way (but the one whose first steps
    // are running): the run has ended before them.
    void DropInFlight();
    // Events, the stop of the run for the workers, the run's progress.
    void Tick();
    // The steps of a row up to its output, which talk to the user and name
    // the output; a row they end gets no work.
    std::optional<RowEnd> Front(FileRow& row, std::unique_ptr<RowWork>& work);
    // The pending output, the stream and the read-back, on a worker or here.
    std::optional<RowEnd> Middle(RowWork& w, RowRunner& runner);
    // How the row ends after its middle: a message held back, or the commit.
    RowEnd Back(RowWork& w, const std::optional<RowEnd>& middleEnd);
    // Makes the outputs of the durable group durable under their names.
    // 0, or the error with the cause kept for the report.
    [[nodiscard]] int FlushGroup();
    // One row, step by step; each step either ends the row or lets the next
    // one go on.
    RowEnd ProcessRow(int row);
    // Encrypt or decrypt, or pass the row over by the selection, the header
    // version and the rules for containers.
    std::optional<RowEnd> ChooseMode(FileRow& row, std::unique_ptr<RowWork>& work);
    // The source's own directory, or the chosen one when it exists.
    std::optional<RowEnd> ChooseOutputDirectory(RowWork& w);
    // Opens the source and, when compressing, makes its archive.
    std::optional<RowEnd> OpenInput(RowWork& w);
    // The output path; on decryption with header the header is checked first.
    std::optional<RowEnd> ChooseOutputPath(RowWork& w);
    // On encryption, the header that goes in front of the payload.
    std::optional<RowEnd> PrepareHeader(RowWork& w);
    // Creates the pending output, with the header on encryption.
    std::optional<RowEnd> CreateOutput(RowWork& w);
    // Runs the stream through the ciphers.
    std::optional<RowEnd> RunCipherJob(RowWork& w, RowRunner& runner);
    // Syncs the output and, before a source is removed, reads it back.
    std::optional<RowEnd> CheckOutput(RowWork& w, RowRunner& runner);
    // Puts the output in place, removes the row and the source as chosen and
    // expands a decrypted archive.
    RowEnd CommitOutput(RowWork& w);
    // The commit of an output that joins the durable group.
    RowEnd CommitToGroup(RowWork& w, RowOutcome done);
    // Removes the source of a committed row as chosen, or tells the user why
    // it stays; the row's end when a stopped wipe ends it.
    std::optional<RowEnd> RemoveChosenSource(RowWork& w, int directorySync, RowOutcome done);
    // Expands the decrypted archive of a committed row into its directory.
    RowEnd ExpandDecryptedArchive(RowWork& w, RowOutcome done);
    // Shows the user why the row is passed over.
    RowEnd PassOverWithMessage(std::string_view text, std::string_view caption);
    // Ends the run with `code` before any row, keeping the cause for the
    // report.
    FileJobResult FailRun(FileJobResult code, const std::filesystem::path& path, int error,
                          std::string text = {});
    // Whether `path` is taken for an output: something is there, an output of
    // the durable group gets it, or a row under way does.
    bool NameTaken(const std::filesystem::path& path);
    // Lets pending events run; true once the cancel command has been given.
    bool CancelRequested();
    // Tells the user that a processed file's source stays, and why.
    void ReportSourceKept(const std::filesystem::path& source, const std::filesystem::path& output,
                          Direction direction, const std::string& why);

    JobHost& m_realHost;
    RowOrderedHost m_relay;
    JobHost& m_host; // the relay while rows run on workers, else the host itself
    CompressionStage& m_stage;
    JobReport& m_report;
    const int m_workers;
    JobSettings m_settings;
    engine::KeyMaterial m_key{};
    engine::KeyCheck m_keyCheck{};
    engine::CipherJob m_job;
    PrivateScratch m_scratch;
    DiskWaiter m_waiter;
    DurableGroup m_group;
    const CancelCheck m_cancelled = [this] { return CancelRequested(); };

    // The run on workers.
    WorkerPool* m_pool = nullptr;
    std::deque<std::unique_ptr<RowInFlight>> m_inFlight;
    RowInFlight* m_inFront = nullptr;  // the row whose first steps are running
    std::set<std::string> m_heldNames; // outputs of rows under way
    std::atomic<engine::CancelRequest> m_stopWorkers{engine::CancelRequest::None};
    std::optional<RowEnd> m_ended; // the row that ended the run
    int m_staying = 0;             // rows heard of that stay listed
    uint64_t m_totalBytes = 0;
    uint64_t m_doneBytes = 0;
};

} // namespace tessaro::container::filejob
