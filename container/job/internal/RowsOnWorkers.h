#pragma once

// The rows of a file job on a pool of workers: the steps that talk to the
// user and name the output run on the run's own thread in row order, the
// streams and read-backs on the workers, and the host hears each row whole
// and in row order.

#include "RowEnd.h"
#include "RowOrderedHost.h"
#include "RowSteps.h"
#include "RowWork.h"
#include "RunContext.h"
#include "container/durable/WorkerPool.h"
#include "container/registration/FileList.h"
#include "engine/CipherJob.h"
#include "engine/StreamProcessor.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaro::container::filejob {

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

class RowsOnWorkers final : public RowsBeside
{
public:
    // `host` is the run's host itself; `relay` stands between it and the
    // rows (it is the run's host for the steps of the rows).
    RowsOnWorkers(RunContext& run, RowSteps& steps, JobHost& host, RowOrderedHost& relay,
                  WorkerPool& pool)
        : m_run(run), m_steps(steps), m_host(host), m_relay(relay), m_pool(pool)
    {
    }
    RowsOnWorkers(const RowsOnWorkers&) = delete;
    RowsOnWorkers& operator=(const RowsOnWorkers&) = delete;

    // Works through the rows of the host's list; the run's result.
    FileJobResult Run();
    // Completes every row before the one whose first steps are running, and
    // lets the host hear what that one said so far.
    void FinishEarlier();

    // RowsBeside
    bool FinishHolderOf(const std::filesystem::path& path) override;
    void Hold(const std::filesystem::path& path) override;

private:
    // Waits for the first row under way and ends it as the host hears it.
    void CompleteHead();
    // Stops and forgets the rows under way (but the one whose first steps
    // are running): the run has ended before them.
    void DropInFlight();
    // Events, the stop of the run for the workers, the run's progress.
    void Tick();

    RunContext& m_run;
    RowSteps& m_steps;
    JobHost& m_host;
    RowOrderedHost& m_relay;
    WorkerPool& m_pool;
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
