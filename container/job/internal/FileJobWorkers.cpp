// The rows of a file job on a pool of workers: the steps that talk to the
// user and name the output run on the run's own thread in row order, the
// streams and read-backs on the workers, and the host hears each row whole
// and in row order.

#include "FileJobRun.h"
#include "OutputPath.h"

#include <algorithm>

namespace tessaro::container::filejob {
namespace {

constexpr size_t kRowsAhead = 64;

} // namespace

FileJobResult FileJobRun::RunRowsOnWorkers(WorkerPool& pool)
{
    m_pool = &pool;
    FileList& list = m_realHost.List();
    std::vector<FileRow*> rows;
    for (int i = 0; i < list.Count(); ++i) {
        rows.push_back(&list.Row(i));
        m_totalBytes += uint64_t(std::max<int64_t>(list.Row(i).file->RegisteredSize, 0));
    }
    // Rows under way at most, each holding its source (and, once a worker has
    // it, its output) open. Small rows take a worker a few microseconds, less
    // than waking this thread: with a deep queue this thread prepares the
    // rows ahead instead of waiting on every one.
    const size_t depth = std::max<size_t>(kRowsAhead, size_t(2 * pool.Workers()));
    for (FileRow* row : rows) {
        while (m_inFlight.size() >= depth && !m_ended) {
            CompleteHead();
        }
        if (m_ended) {
            break;
        }
        m_inFlight.push_back(std::make_unique<RowInFlight>());
        RowInFlight& e = *m_inFlight.back();
        e.row = row;
        e.size = uint64_t(std::max<int64_t>(row->file->RegisteredSize, 0));
        if (m_inFlight.size() == 1) {
            m_relay.PassThrough();
        } else {
            m_relay.RecordInto(&e.heard);
        }
        m_inFront = &e;
        m_host.RowStarted(*row);
        e.frontEnd = Front(*row, e.work);
        m_inFront = nullptr;
        if (m_ended) {
            e.finished = true; // a row before it ended the run meanwhile
            break;
        }
        if (e.frontEnd) {
            e.finished = true;
            continue;
        }
        e.job = std::make_unique<engine::CipherJob>();
        e.streamHost = std::make_unique<WorkerStreamHost>(*e.job, m_stopWorkers);
        pool.Submit([this, &e] {
            if (m_stopWorkers.load() != engine::CancelRequest::None) {
                e.workerEnd = StopAll(); // the run was stopped before it began
            } else {
                WorkerStreamHost& host = *e.streamHost;
                RowRunner runner{*e.job, host,
                                 [&e] {
                                     e.streamHost->ProcessEvents();
                                     return e.job->Cancel != engine::CancelRequest::None;
                                 },
                                 [](const std::function<int()>& wait) { return wait(); }};
                e.workerEnd = Middle(*e.work, runner);
            }
            e.finished = true;
        });
    }
    while (!m_inFlight.empty() && !m_ended) {
        CompleteHead();
    }
    DropInFlight();
    m_relay.PassThrough();
    m_pool = nullptr;
    return m_ended ? m_ended->reason.code : FileJobResult::Done;
}

void FileJobRun::Tick()
{
    m_host.ProcessEvents();
    if (m_job.Cancel != engine::CancelRequest::None) {
        // A stop reaches every worker; a window's "this file" has no one file
        // here, so it stops them too.
        m_stopWorkers = engine::CancelRequest::StopAll;
    }
    uint64_t done = m_doneBytes;
    for (const auto& e : m_inFlight) {
        if (e->finished) {
            done += e->size;
        } else if (e->streamHost) {
            done += e->size * uint64_t(std::clamp(e->streamHost->position.load(), 0, 100)) / 100;
        }
    }
    m_realHost.SetRunProgress(std::min(done, m_totalBytes), m_totalBytes);
}

void FileJobRun::CompleteHead()
{
    RowInFlight& e = *m_inFlight.front();
    m_relay.PassThrough();
    for (const auto& call : e.heard) {
        call(m_realHost);
    }
    e.heard.clear();
    m_pool->WaitUntil([&e] { return e.finished.load(); }, [this] { Tick(); });
    Tick();
    RowEnd end = e.frontEnd ? *e.frontEnd : StopAll();
    if (e.work) {
        m_heldNames.erase(NormalPathText(e.work->output));
    }
    if (!e.frontEnd) {
        e.work->row = m_staying;
        end = Back(*e.work, e.workerEnd);
    }
    e.work.reset(); // the status emptied, the header put back, the source closed
    if (!IsProcessed(end.outcome)) {
        m_realHost.RowDone(*e.row, end.outcome, end.reason);
        ++m_staying;
    }
    m_doneBytes += e.size;
    m_inFlight.pop_front();
    if (end.endsRun) {
        if (end.reason.code != FileJobResult::Done) {
            m_report.cause = end.reason.cause;
        }
        m_ended = end;
        DropInFlight();
    }
}

void FileJobRun::FinishEarlier()
{
    RowInFlight* current = m_inFront;
    while (!m_ended && !m_inFlight.empty() && m_inFlight.front().get() != current) {
        CompleteHead();
    }
    if (m_ended) {
        m_relay.Silence();
        return;
    }
    m_relay.PassThrough();
    if (current) {
        for (const auto& call : current->heard) {
            call(m_realHost);
        }
        current->heard.clear();
    }
}

void FileJobRun::DropInFlight()
{
    if (m_inFlight.empty()) {
        return;
    }
    // What the dropped rows would say goes nowhere: the host never hears of
    // them, as of rows a run never reached.
    m_relay.Silence();
    m_stopWorkers = engine::CancelRequest::StopAll;
    m_pool->WaitUntil(
        [this] {
            return std::all_of(m_inFlight.begin(), m_inFlight.end(), [this](const auto& e) {
                return e.get() == m_inFront || e->finished.load();
            });
        },
        [this] { m_host.ProcessEvents(); });
    std::erase_if(m_inFlight, [this](const auto& e) { return e.get() != m_inFront; });
    m_heldNames.clear();
}

} // namespace tessaro::container::filejob
