#pragma once

#include "ProgressLine.h"

#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/registration/FileList.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

// The file job's host on a command line: the rows are a FileList, messages
// go to standard error, nobody is there to answer a question, and progress is
// drawn only on a terminal.
namespace tessaro::cli {

class TreeOutput;

class CliHost final : public container::JobHost
{
public:
    CliHost(container::FileList& list, const container::JobSettings& settings, bool showProgress);
    // Clears the key text.
    ~CliHost() override;
    CliHost(const CliHost&) = delete;
    CliHost& operator=(const CliHost&) = delete;

    container::JobSettings Settings() const override { return m_settings; }
    container::FileList& List() override { return m_list; }
    void RowStarted(const container::FileRow& row) override;
    // Prints the row's line: what was done, or why it stays.
    void RowDone(const container::FileRow& row, container::RowOutcome outcome,
                 const container::RowReason& reason) override;
    // A processed row's line waits for this: it says "encrypted" only once
    // the output has its name.
    void OutputNamed(const std::filesystem::path& output) override;
    void SetStatusText(std::string_view text) override;
    int ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon icon,
                    container::MessageButtons buttons) override;
    // A line on standard error; the row goes on.
    void ShowNotice(std::string_view text, std::string_view caption) override;
    std::optional<std::string> AskOutputName(const std::string& offered) override;
    void SetCurrentJob(engine::CipherJob* job) override { m_job = job; }
    void SetProgress(int position) override;
    // The whole run's progress when files go through at once.
    void SetRunProgress(uint64_t done, uint64_t total) override;
    void ProcessEvents() override;
    // Below the output directory, the row's place in its tree (--tree).
    std::optional<std::filesystem::path> OutputDirectoryFor(const std::filesystem::path& source,
                                                            const std::filesystem::path& chosen,
                                                            std::string& why) override;

    // Writes the line of each file for scripts to `out` (--porcelain).
    void SetPorcelain(std::FILE* out) { m_porcelain = out; }
    // Places outputs in a tree below the output directory (--tree).
    void SetTree(TreeOutput* tree) { m_tree = tree; }
    // Names the rows the run did not reach, and the processed ones whose
    // output never got its name. Returns the number of files passed over.
    int Finish();

    // Set from a signal handler: the next event pass stops the run.
    static volatile std::sig_atomic_t s_interrupted;

private:
    void PrintPassedOver(const container::FileRow& row, const std::string& reason);
    void ClearProgressLine();
    // The line of the file processed last, once its source was removed or
    // kept (a processed file whose source stays where removal was chosen is
    // "kept") and its output has its name.
    void FlushProcessed();
    struct Processed;
    // The line on standard error that a file was done.
    void PrintDone(const Processed& processed);
    // Its porcelain line, and what to do with an archive kept as it is.
    void PrintProcessed(const Processed& processed);

    container::FileList& m_list;
    container::JobSettings m_settings;
    engine::CipherJob* m_job = nullptr;

    // The row the run has taken up, for the progress line; null between rows.
    const container::FileRow* m_current = nullptr;
    std::chrono::steady_clock::time_point m_started;
    // The run's start and the last drawing of its progress line.
    std::chrono::steady_clock::time_point m_runStarted = std::chrono::steady_clock::now();
    ProgressLine m_progress;
    const int m_rowCount;  // the rows when the run began, for "n/m"
    int m_rowsStarted = 0; // the rows the run has taken up
    int m_rowsDone = 0;    // the rows the run is done with
    int m_passedOver = 0;
    // Rows the run left listed, each named already.
    std::unordered_set<const container::FileRow*> m_named;

    std::FILE* m_porcelain = nullptr;
    TreeOutput* m_tree = nullptr;
    // A processed file whose line waits for its source's removal or for its
    // output's name.
    struct Processed
    {
        bool encrypted = false;
        std::string source;
        std::string output;
        // The files a decrypted archive expanded into (the archive is gone).
        std::vector<std::string> expanded;
    };
    std::optional<Processed> m_processed; // named, its source's removal under way
    // Processed, their outputs not named yet (made durable together later),
    // by output path.
    std::map<std::string, Processed> m_awaitingName;
    // Outputs named before their row was done.
    std::set<std::string> m_namedOutputs;
};

} // namespace tessaro::cli
