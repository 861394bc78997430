/*
 * Builds the RowEnd values that tell a run how a row finished and whether to go on. The functions
 * only fill in the value; showing a message or ending the run is left to whoever receives it.
 */
#include "RowEnd.h"

namespace tessaro::container::filejob {

RowEnd PassOver(RowOutcome outcome)
{
    return {outcome, {}, false};
}

RowEnd PassOver(RowOutcome outcome, const std::filesystem::path& output)
{
    RowEnd end{outcome, {}, false};
    end.reason.cause.path = output;
    return end;
}

RowEnd PassOverExplained(std::string_view caption, std::string_view text)
{
    RowEnd end{RowOutcome::Explained, {}, false};
    end.reason.caption = caption;
    end.reason.text = text;
    return end;
}

RowEnd StopAll()
{
    return {RowOutcome::Stopped, {}, true};
}

RowEnd PassOverLater(std::string_view text, std::string_view caption)
{
    // The two functions take text and caption in opposite order, and both are string views, so a
    // swap would compile unnoticed.
    RowEnd end = PassOverExplained(caption, text);
    end.showMessage = true;
    return end;
}

RowEnd FailRow(FileJobResult code, const std::filesystem::path& path, int error, std::string text)
{
    return {RowOutcome::Failed, {code, {path, error, std::move(text)}, {}, {}}, true};
}

RowEnd Cancelled(const engine::CipherJob& job)
{
    // Anything but SkipFile ends the run, so call this only after a step really was cancelled.
    return job.Cancel == engine::CancelRequest::SkipFile ? PassOver(RowOutcome::FileCancelled)
                                                         : StopAll();
}

RowEnd Processed(RowOutcome outcome, bool endsRun)
{
    return {outcome, {}, endsRun};
}

RowEnd EndRunWith(FileJobResult code)
{
    return {RowOutcome::Failed, {code, {}, {}, {}}, true};
}

} // namespace tessaro::container::filejob
