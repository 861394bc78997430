#pragma once

// The run of a file job over the list's rows, in three parts with their own
// state: the run itself (this class: its preparation, the key, the rows in
// turn and its end), the steps of a row (RowSteps) and the rows on workers
// (RowsOnWorkers). What the three share is the RunContext.

#include "CompressionStage.h"
#include "RowOrderedHost.h"
#include "RowSteps.h"
#include "RowsOnWorkers.h"
#include "RunContext.h"
#include "container/durable/WorkerPool.h"
#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/job/JobSettings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tessaro::container::filejob {

class FileJobRun final
{
public:
    FileJobRun(JobHost& host, CompressionStage& stage, JobReport& report, int workers);
    FileJobRun(const FileJobRun&) = delete;
    FileJobRun& operator=(const FileJobRun&) = delete;

    FileJobResult Run();

private:
    // Checks the algorithms and, when compressing, loads the archiver and
    // makes the scratch directory; the run's result when it cannot go on.
    std::optional<FileJobResult> PrepareRun(const JobSettings& settings);
    // The run's key and key check from the settings, which the run keeps
    // from here on (the key text cleared); the run's result when there is
    // no key.
    std::optional<FileJobResult> MakeKey(JobSettings& settings);
    // The rows one after the other, each whole before the next.
    FileJobResult RunRowsInTurn();
    // The rows on a pool of workers, the host hearing each row whole and in
    // row order.
    FileJobResult RunRowsOnWorkers(WorkerPool& pool);
    // Ends the rows' part of a run that ended with `result`: the durable
    // group is flushed, and a failure there is the run's.
    FileJobResult FinishRows(FileJobResult result);
    // Ends the run with `code` before any row, keeping the cause for the
    // report.
    FileJobResult FailRun(FileJobResult code, const std::filesystem::path& path, int error,
                          std::string text = {});

    JobHost& m_host; // the host itself
    RowOrderedHost m_relay;
    const int m_workers;
    RunContext m_run;
    RowSteps m_steps;
    RowsOnWorkers* m_onWorkers = nullptr; // while the rows run on workers
};

} // namespace tessaro::container::filejob
