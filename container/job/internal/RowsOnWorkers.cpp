#include "RowsOnWorkers.h"

#include "platform/FileIo.h"

#include <algorithm>

namespace tessaro::container::filejob {
namespace {

constexpr size_t kRowsAhead = 64;

} // namespace

FileJobResult RowsOnWorkers::Run()
{
    FileList& list = m_host.List();
    std::vector<FileRow*> rows;
    for (int i = 0; i < list.Count(); ++i) {
        rows.push_back(&list.Row(i));
        m_totalBytes += uint64_t(std::max<int64_t>(list.Row(i).file->RegisteredSize, 0));
    }
    // Rows under way at most, each holding its source (and, once a worker has
    // it, its output) open. Small rows take a worker a few microseconds, less
    // than waking this thread: with a deep queue this thread prepares the
    // rows ahead instead of waiting on every one.
    const size_t depth = std::max<size_t>(kRowsAhead, size_t(2 * m_pool.Workers()));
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
        m_relay.RowStarted(*row);
        e.frontEnd = m_steps.Front(*row, e.work);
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
        m_pool.Submit([this, &e] {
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
                e.workerEnd = m_steps.Middle(*e.work, runner);
            }
            e.finished = true;
        });
    }
    while (!m_inFlight.empty() && !m_ended) {
        CompleteHead();
    }
    DropInFlight();
    m_relay.PassThrough();
    return m_ended ? m_ended->reason.code : FileJobResult::Done;
}

void RowsOnWorkers::Tick()
{
    m_relay.ProcessEvents();
    if (m_run.job.Cancel != engine::CancelRequest::None) {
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
    m_host.SetRunProgress(std::min(done, m_totalBytes), m_totalBytes);
}

void RowsOnWorkers::CompleteHead()
{
    RowInFlight& e = *m_inFlight.front();
    m_relay.PassThrough();
    for (const auto& call : e.heard) {
        call(m_host);
    }
    e.heard.clear();
    m_pool.WaitUntil([&e] { return e.finished.load(); }, [this] { Tick(); });
    Tick();
    RowEnd end = e.frontEnd ? *e.frontEnd : StopAll();
    if (e.work) {
        m_heldNames.erase(platform::NormalPathText(e.work->output));
    }
    if (!e.frontEnd) {
        e.work->row = m_staying;
        end = m_steps.Back(*e.work, e.workerEnd);
    }
    e.work.reset(); // the status emptied, the header put back, the source closed
    if (!IsProcessed(end.outcome)) {
        m_host.RowDone(*e.row, end.outcome, end.reason);
        ++m_staying;
    }
    m_doneBytes += e.size;
    m_inFlight.pop_front();
    if (end.endsRun) {
        if (end.reason.code != FileJobResult::Done) {
            m_run.report.cause = end.reason.cause;
        }
        m_ended = end;
        DropInFlight();
    }
}

void RowsOnWorkers::FinishEarlier()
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
            call(m_host);
        }
        current->heard.clear();
    }
}

void RowsOnWorkers::DropInFlight()
{
    if (m_inFlight.empty()) {
        return;
    }
    // What the dropped rows would say goes nowhere: the host never hears of
    // them, as of rows a run never reached.
    m_relay.Silence();
    m_stopWorkers = engine::CancelRequest::StopAll;
    m_pool.WaitUntil(
        [this] {
            return std::all_of(m_inFlight.begin(), m_inFlight.end(), [this](const auto& e) {
                return e.get() == m_inFront || e->finished.load();
            });
        },
        [this] { m_relay.ProcessEvents(); });
    std::erase_if(m_inFlight, [this](const auto& e) { return e.get() != m_inFront; });
    m_heldNames.clear();
}

bool RowsOnWorkers::FinishHolderOf(const std::filesystem::path& path)
{
    if (!m_heldNames.contains(platform::NormalPathText(path))) {
        return false;
    }
    FinishEarlier();
    return m_ended.has_value();
}

void RowsOnWorkers::Hold(const std::filesystem::path& path)
{
    m_heldNames.insert(platform::NormalPathText(path));
}

} // namespace tessaro::container::filejob
