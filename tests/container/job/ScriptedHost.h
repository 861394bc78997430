#pragma once

#include "container/format/AccessFile.h"
#include "container/job/FileJob.h"
#include "container/job/JobHost.h"
#include "container/job/internal/OutputPath.h"
#include "container/registration/FileList.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A window for a run, scripted by a test: settings and rows set up front,
// answers to message boxes and to the output-name question queued, and every
// call recorded. The rows are a FileList, registered as the window registers
// them.
namespace tessaro::test {

class ScriptedHost final : public container::JobHost
{
public:
    struct Message
    {
        std::string text;
        std::string caption;
        container::MessageIcon icon;
        container::MessageButtons buttons;
    };
    // One outcome the run reported.
    struct Heard
    {
        std::filesystem::path path; // the row's record
        container::RowOutcome outcome;
        container::RowReason reason;
        bool listed; // the row was still in the list when the host heard of it
    };

    ScriptedHost()
    {
        settings.EditKeyText = "secret";
        settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
    }

    // Adds a row for `path` to the list, as the window's registration does.
    void Register(const std::filesystem::path& path, bool selected = false)
    {
        if (!list.RegisterFile(path, list.Count())) {
            throw std::runtime_error("cannot register " + path.native());
        }
        list.SetSelected(list.Count() - 1, selected);
    }

    void ClearRows()
    {
        while (list.Count() > 0) {
            list.RemoveRow(0);
        }
    }

    std::vector<std::filesystem::path> RowPaths() const
    {
        std::vector<std::filesystem::path> paths;
        for (int i = 0; i < list.Count(); ++i) {
            paths.push_back(list.Row(i).file->Path);
        }
        return paths;
    }

    // JobHost
    container::JobSettings Settings() const override { return settings; }
    container::FileList& List() override { return list; }
    void RowStarted(const container::FileRow& row) override
    {
        Trace("start " + row.file->Path.native());
        started.push_back(row.file->Path);
    }
    void RowDone(const container::FileRow& row, container::RowOutcome outcome,
                 const container::RowReason& reason) override
    {
        Trace("done " + row.file->Path.native() + " " + std::to_string(int(outcome)));
        bool listed = false;
        for (int i = 0; i < list.Count(); ++i) {
            listed = listed || &list.Row(i) == &row;
        }
        heard.push_back({row.file->Path, outcome, reason, listed});
    }
    // Each output named, and whether a file was there by that name then.
    void OutputNamed(const std::filesystem::path& output) override
    {
        named.emplace_back(output, std::filesystem::exists(output));
    }
    void SetStatusText(std::string_view text) override
    {
        Trace("status " + std::string(text));
        statusTexts.emplace_back(text);
    }
    int ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon icon,
                    container::MessageButtons buttons) override
    {
        Trace("message " + std::string(caption) + " " + std::string(text));
        messages.push_back({std::string(text), std::string(caption), icon, buttons});
        if (!messageAnswers.empty()) {
            const int answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        }
        return buttons == container::MessageButtons::YesNo ? container::mrYes : container::mrOk;
    }
    void ShowNotice(std::string_view text, std::string_view caption) override
    {
        Trace("notice " + std::string(caption) + " " + std::string(text));
        notices.push_back({std::string(text), std::string(caption),
                           container::MessageIcon::Information, container::MessageButtons::Ok});
    }
    std::optional<std::string> AskOutputName(const std::string& offered) override
    {
        Trace("ask " + offered);
        offeredNames.push_back(offered);
        if (nameAnswers.empty()) {
            return std::nullopt;
        }
        auto answer = nameAnswers.front();
        nameAnswers.pop_front();
        return answer;
    }
    void SetCurrentJob(engine::CipherJob* job) override
    {
        currentJob = job;
        currentJobSet.push_back(job != nullptr);
    }
    void SetProgress(int position) override
    {
        Trace({});
        progress.push_back(position);
    }
    void SetRunProgress(uint64_t done, uint64_t total) override
    {
        Trace({});
        runProgress.emplace_back(done, total);
    }
    void ProcessEvents() override
    {
        Trace({});
        ++eventPasses;
        if (onEvents) {
            onEvents(eventPasses);
        }
    }

    container::JobSettings settings;
    container::FileList list;
    std::vector<std::filesystem::path> started;
    std::vector<Heard> heard;
    std::vector<std::pair<std::filesystem::path, bool>> named;
    std::vector<Message> messages;
    std::vector<Message> notices;
    std::deque<int> messageAnswers;
    std::vector<std::string> offeredNames;
    std::deque<std::optional<std::string>> nameAnswers;
    std::vector<std::string> statusTexts;
    std::vector<int> progress;
    std::function<void(int pass)> onEvents;
    int eventPasses = 0;
    std::vector<std::pair<uint64_t, uint64_t>> runProgress;
    // What the run told about its rows, in order: starts, status texts,
    // messages, notices, questions and outcomes.
    std::vector<std::string> trace;
    // Calls that came from another thread than the one that made the host.
    int foreignCalls = 0;
    engine::CipherJob* currentJob = nullptr;
    std::vector<bool> currentJobSet;

private:
    void Trace(std::string line)
    {
        if (std::this_thread::get_id() != m_thread) {
            ++foreignCalls;
        }
        if (!line.empty()) {
            trace.push_back(std::move(line));
        }
    }
    std::thread::id m_thread = std::this_thread::get_id();
};

// The names in a directory, hidden ones included, sorted.
inline std::set<std::string> ListDir(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().native());
    }
    return names;
}

// The outputs this process is writing into `dir` and has not committed: as
// paths that open them, the unnamed ones (their descriptors under /proc) and
// those under a hidden temporary name.
inline std::vector<std::filesystem::path> PendingOutputsIn(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> found;
    const std::string unnamed = dir.native() + "/#";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).native();
        if (!linkError && target.starts_with(unnamed) && target.ends_with(" (deleted)")) {
            found.push_back(entry.path());
        }
    }
    for (const auto& name : ListDir(dir)) {
        if (name.starts_with(".") && name.find(".tessaro-") != std::string::npos) {
            found.push_back(dir / name);
        }
    }
    return found;
}

// Settings of a run with the scripted window's defaults and the key text `key`.
inline container::JobSettings WithKey(const std::string& key)
{
    container::JobSettings settings;
    settings.EditKeyText = key;
    return settings;
}

// A run of the host's list for a test that looks at its result alone.
inline container::FileJobResult RunJob(container::JobHost& host,
                                       const container::RunOptions& options = {})
{
    container::JobReport report;
    return container::RunFileJob(host, report, options);
}

// Encrypts one file in its own directory with `settings` and returns the
// container's path.
inline std::filesystem::path EncryptOne(const std::filesystem::path& source,
                                        const container::JobSettings& settings)
{
    ScriptedHost host;
    host.settings = settings;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
    host.Register(source);
    EXPECT_EQ(RunJob(host), container::FileJobResult::Done);
    EXPECT_EQ(host.list.Count(), 0);
    std::filesystem::path container = source.parent_path() / "";
    container::MergeOutputPath(source, container, ".QAV");
    return container;
}

// Sets (or, given null, unsets) an environment variable for the lifetime of
// the object.
class EnvVar
{
public:
    EnvVar(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace tessaro::test
