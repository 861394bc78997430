#pragma once

// What the three parts of a file job share: the run (FileJobRun), the steps
// of a row (RowSteps) and the rows on workers (RowsOnWorkers). The run makes
// it and fills in the settings and the key before the first row.

#include "CancelCheck.h"
#include "CompressionStage.h"
#include "ScratchDirectory.h"
#include "container/durable/DiskWaiter.h"
#include "container/durable/DurableGroup.h"
#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/job/JobSettings.h"
#include "engine/CipherJob.h"
#include "engine/KeyMaterial.h"

#include <cstring>

namespace tessaro::container::filejob {

struct RunContext
{
    RunContext(JobHost& host, CompressionStage& stage, JobReport& report)
        : host(host), stage(stage), report(report)
    {
    }
    ~RunContext() { explicit_bzero(key.data(), key.size()); }
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // Lets pending events run; true once the cancel command has been given.
    bool CancelRequested();
    // Makes the outputs of the durable group durable under their names.
    // 0, or the error with the cause kept for the report.
    [[nodiscard]] int FlushGroup();

    JobHost& host; // the relay while rows run on workers, else the run's host
    CompressionStage& stage;
    JobReport& report;
    JobSettings settings; // the run's, without the key text once the key is made
    engine::KeyMaterial key{};
    engine::KeyCheck keyCheck{};
    engine::CipherJob job; // the run's record, which the cancel command reaches
    PrivateScratch scratch;
    DiskWaiter waiter;
    DurableGroup group;
    const CancelCheck cancelled = [this] { return CancelRequested(); };
};

} // namespace tessaro::container::filejob
