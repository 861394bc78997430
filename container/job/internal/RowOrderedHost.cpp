/*
 * Gives each call of a row one of three fates: dropped when silenced, appended to the log while
 * recording, else passed to the host. Hold makes that choice for calls that need no real answer.
 * Questions cannot be logged, so they go through BeforeQuestion, which may switch the mode before
 * they are asked.
 */
#include "RowOrderedHost.h"

#include <string>

namespace tessaro::container {

bool RowOrderedHost::Hold(std::function<void(JobHost&)> call)
{
    if (m_silent) {
        return true;
    }
    if (m_log) {
        m_log->push_back(std::move(call));
        return true;
    }
    return false;
}

void RowOrderedHost::BeforeQuestion()
{
    if (m_log) {
        m_finishEarlier();
    }
}

void RowOrderedHost::RowStarted(const FileRow& row)
{
    // Only a reference to the row is kept, so the row must still exist when the log is played.
    if (!Hold([&row](JobHost& host) { host.RowStarted(row); })) {
        m_host.RowStarted(row);
    }
}

void RowOrderedHost::RowDone(const FileRow& row, RowOutcome outcome, const RowReason& reason)
{
    if (!Hold([&row, outcome, reason](JobHost& host) { host.RowDone(row, outcome, reason); })) {
        m_host.RowDone(row, outcome, reason);
    }
}

void RowOrderedHost::OutputNamed(const std::filesystem::path& output)
{
    if (!Hold([output](JobHost& host) { host.OutputNamed(output); })) {
        m_host.OutputNamed(output);
    }
}

void RowOrderedHost::SetStatusText(std::string_view text)
{
    // The view may point to text that is gone by the time the log is played, so the log keeps its
    // own copy.
    if (!Hold([text = std::string(text)](JobHost& host) { host.SetStatusText(text); })) {
        m_host.SetStatusText(text);
    }
}

void RowOrderedHost::ShowNotice(std::string_view text, std::string_view caption)
{
    if (!Hold([text = std::string(text), caption = std::string(caption)](JobHost& host) {
            host.ShowNotice(text, caption);
        })) {
        m_host.ShowNotice(text, caption);
    }
}

int RowOrderedHost::ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                                MessageButtons buttons)
{
    if (buttons == MessageButtons::Ok) {
        // Nothing to choose: it can be told later, and its answer is OK.
        if (Hold([text = std::string(text), caption = std::string(caption), icon](JobHost& host) {
                host.ShowMessage(text, caption, icon, MessageButtons::Ok);
            })) {
            return mrOk;
        }
        return m_host.ShowMessage(text, caption, icon, buttons);
    }
    BeforeQuestion();
    // Tested only after BeforeQuestion, since finishing the earlier rows may have ended the run
    // and silenced this one. The answer is then the declining one the buttons offer.
    if (m_silent) {
        return buttons == MessageButtons::YesNo ? mrNo : mrCancel;
    }
    return m_host.ShowMessage(text, caption, icon, buttons);
}

std::optional<std::string> RowOrderedHost::AskOutputName(const std::string& offered)
{
    BeforeQuestion();
    if (m_silent) {
        return std::nullopt;
    }
    return m_host.AskOutputName(offered);
}

} // namespace tessaro::container
