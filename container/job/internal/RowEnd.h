#pragma once

// How one row of a file job ends, and the ways it may end.

#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/registration/FileList.h"
#include "engine/CipherJob.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaro::container::filejob {

// How one row ended: what the host hears of it, and whether the run ends
// with it (with reason.code as its result).
struct RowEnd
{
    RowOutcome outcome;
    RowReason reason;
    bool endsRun = false;
    // Explained: the message (reason.caption, reason.text) is still to be
    // shown, by the run's own thread when the row ends.
    bool showMessage = false;
};

// A row passed over for `outcome`; the run goes on.
RowEnd PassOver(RowOutcome outcome);

// A row passed over for its output path, the last one tried.
RowEnd PassOver(RowOutcome outcome, const std::filesystem::path& output);

// A row passed over after the user was shown why (or asked and declined).
RowEnd PassOverExplained(std::string_view caption, std::string_view text);

// The user stopped the whole run at this row.
RowEnd StopAll();

// A row passed over with a message the run shows when the row ends (the
// step that found it may run on a worker).
RowEnd PassOverLater(std::string_view text, std::string_view caption);

// The row ends the run with `code` for the cause given.
RowEnd FailRow(FileJobResult code, const std::filesystem::path& path, int error,
               std::string text = {});

// After a step stopped by the cancel command: "this file" passes the row
// over, "stop all" ends the run.
RowEnd Cancelled(const engine::CipherJob& job);

// A processed row (removed already); the run ends with it when `endsRun`.
RowEnd Processed(RowOutcome outcome, bool endsRun);

// The run ends at this row with `code`, for a cause the run does not name.
RowEnd EndRunWith(FileJobResult code);

} // namespace tessaro::container::filejob
