#pragma once

#include "container/job/JobHost.h"

#include <functional>
#include <vector>

namespace tessaro::container {

// What a row told its host while it could not be heard yet, in order.
using HeardCalls = std::vector<std::function<void(JobHost&)>>;

// Stands between a run that works on several rows at once and its host, so
// that the host still hears each row whole and in row order: its start, its
// status texts, notices and messages, then its outcome, before anything of
// the next row. While a row is not yet the first one under way, what it says
// is kept (RecordInto) and told once the rows before it are done; a question
// (a message box with a choice, the output-name question) cannot wait for
// that, so it first has the rows before it finished (`finishEarlier`) and is
// then asked. Events, progress and the current job are no row's and always
// go through.
class RowOrderedHost final : public JobHost
{
public:
    // `finishEarlier` completes every row before the recorded one, plays what
    // that row said so far and calls PassThrough; or, when one of those rows
    // ends the run, calls Silence.
    RowOrderedHost(JobHost& host, std::function<void()> finishEarlier)
        : m_host(host), m_finishEarlier(std::move(finishEarlier))
    {
    }

    // From now on the host hears everything at once.
    void PassThrough()
    {
        m_log = nullptr;
        m_silent = false;
    }
    // From now on what a row says is kept in `log`.
    void RecordInto(HeardCalls* log)
    {
        m_log = log;
        m_silent = false;
    }
    // From now on a row's words go nowhere and its questions are declined:
    // the run has ended before the row, which the host never hears of.
    void Silence()
    {
        m_log = nullptr;
        m_silent = true;
    }

    // JobHost
    JobSettings Settings() const override { return m_host.Settings(); }
    FileList& List() override { return m_host.List(); }
    void RowStarted(const FileRow& row) override;
    void RowDone(const FileRow& row, RowOutcome outcome, const RowReason& reason) override;
    // Where a row's output goes is chosen in row order on the run's thread:
    // asked of the host at once, as in a run of one file after the other.
    std::optional<std::filesystem::path> OutputDirectoryFor(const std::filesystem::path& source,
                                                            const std::filesystem::path& chosen,
                                                            std::string& why) override
    {
        return m_host.OutputDirectoryFor(source, chosen, why);
    }
    // A row's own output, named by its commit, is told in its turn; outputs
    // named by the durable group are no row's and are told to the host itself.
    void OutputNamed(const std::filesystem::path& output) override;
    void SetStatusText(std::string_view text) override;
    int ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon,
                    MessageButtons buttons) override;
    void ShowNotice(std::string_view text, std::string_view caption) override;
    std::optional<std::string> AskOutputName(const std::string& offered) override;
    void SetCurrentJob(engine::CipherJob* job) override { m_host.SetCurrentJob(job); }
    void SetRunProgress(uint64_t done, uint64_t total) override
    {
        m_host.SetRunProgress(done, total);
    }
    // Progress of a single file (a key file read before the rows) while no
    // row's words are held.
    void SetProgress(int position) override
    {
        if (!m_log && !m_silent) {
            m_host.SetProgress(position);
        }
    }
    void ProcessEvents() override { m_host.ProcessEvents(); }

private:
    // True when the call is kept or dropped; false when it goes through.
    bool Hold(std::function<void(JobHost&)> call);
    // Before a question: the rows before this one are finished first.
    void BeforeQuestion();

    JobHost& m_host;
    std::function<void()> m_finishEarlier;
    HeardCalls* m_log = nullptr;
    bool m_silent = false;
};

} // namespace tessaro::container
