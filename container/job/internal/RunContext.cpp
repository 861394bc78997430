/*
 * Polls for cancellation and flushes the durable group, leaving a failed flush's cause in the
 * shared report.
 */
#include "RunContext.h"

namespace tessaro::container::filejob {

bool RunContext::CancelRequested()
{
    // Events run first, so a cancel command given during them is seen by this same call.
    host.ProcessEvents();
    return job.Cancel != engine::CancelRequest::None;
}

int RunContext::FlushGroup()
{
    if (group.Empty()) {
        return 0;
    }
    const base::FileError flushed = group.Flush(waiter, host);
    if (flushed.Failed()) {
        report.cause = {flushed.path, flushed.error, {}};
    }
    return flushed.error;
}

} // namespace tessaro::container::filejob
