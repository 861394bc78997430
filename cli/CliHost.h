#pragma once

#include "container/FileJob.h"
#include "container/FileList.h"
#include "container/JobHost.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <unordered_set>

// The file job's host on a command line: the rows are a FileList, messages
// go to standard error, nobody is there to answer a question, and progress is
// drawn only on a terminal.
namespace tessaro::cli {

class CliHost final : public container::JobHost
{
public:
    CliHost(container::FileList& list, const container::JobSettings& settings, bool showProgress);
    // Clears the key text.
    ~CliHost() override;
    CliHost(const CliHost&) = delete;
    CliHost& operator=(const CliHost&) = delete;

    container::JobSettings Settings() const override { return m_settings; }
    int RowCount() const override { return m_list.Count(); }
    bool RowSelected(int row) const override;
    std::string RowTypeText(int row) const override;
    container::AccessFile& RowFile(int row) override;
    void RemoveRow(int row) override;
    void SetStatusText(std::string_view text) override;
    int ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon icon,
                    container::MessageButtons buttons) override;
    // A line on standard error; the row goes on.
    void ShowNotice(std::string_view text, std::string_view caption) override;
    std::optional<std::string> AskOutputName(const std::string& offered) override;
    void SetCurrentJob(engine::CipherJob* job) override { m_job = job; }
    void SetProgress(int position) override;
    void ProcessEvents() override;

    // Reports what the run left: the row it ended in and the rows it did not
    // reach. Returns the number of files passed over.
    int Finish(container::FileJobResult result);

    // Set from a signal handler: the next event pass stops the run.
    static volatile std::sig_atomic_t s_interrupted;

private:
    // The job has moved to `row`: a row it left without removing was passed over.
    void Visit(int row) const;
    void ReportPassedOver() const;
    void ClearProgressLine() const;
    std::string ModeWord(const container::FileRow& row) const;

    container::FileList& m_list;
    container::JobSettings m_settings;
    bool m_showProgress;
    engine::CipherJob* m_job = nullptr;

    // The row in hand, by the record's address (indices shift as rows go).
    mutable const container::AccessFile* m_current = nullptr;
    mutable std::string m_currentPath;
    mutable bool m_currentIsContainer = false;
    mutable std::string m_reason;
    mutable int m_passedOver = 0;
    mutable std::chrono::steady_clock::time_point m_started;
    mutable bool m_progressDrawn = false;
    mutable std::unordered_set<const container::AccessFile*> m_skipped;
};

} // namespace tessaro::cli
