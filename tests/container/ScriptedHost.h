#pragma once

#include "container/AccessFile.h"
#include "container/FileJob.h"
#include "container/JobHost.h"
#include "container/OutputPath.h"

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
#include <sys/stat.h>
#include <vector>

// A window for a run, scripted by a test: settings and rows set up front,
// answers to message boxes and to the output-name question queued, and every
// call recorded.
namespace tessaro::test {

class ScriptedHost final : public container::JobHost
{
public:
    struct Row
    {
        std::unique_ptr<container::AccessFile> file;
        std::string typeText;
        bool selected = false;
    };
    struct Message
    {
        std::string text;
        std::string caption;
        container::MessageIcon icon;
        container::MessageButtons buttons;
    };

    ScriptedHost()
    {
        settings.EditKeyText = "secret";
        settings.RadioSelED = 1;
    }

    // Registers a file as the registration list does: its status, then the
    // quick classification that gives the type text.
    void Register(const std::filesystem::path& path, bool selected = false)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            throw std::runtime_error("cannot register " + path.native());
        }
        Row row;
        row.file = std::make_unique<container::AccessFile>(path);
        row.file->RegisteredTime = int64_t(st.st_mtime);
        row.file->RegisteredSize = int64_t(st.st_size);
        int typeCode = 0;
        row.file->ReadForDisplay(typeCode);
        row.typeText = std::string(container::TypeText(typeCode));
        row.selected = selected;
        rows.push_back(std::move(row));
    }

    std::vector<std::filesystem::path> RowPaths() const
    {
        std::vector<std::filesystem::path> paths;
        for (const Row& row : rows) {
            paths.push_back(row.file->Path);
        }
        return paths;
    }

    // JobHost
    container::JobSettings Settings() const override { return settings; }
    int RowCount() const override { return int(rows.size()); }
    bool RowSelected(int row) const override { return rows.at(size_t(row)).selected; }
    std::string RowTypeText(int row) const override { return rows.at(size_t(row)).typeText; }
    container::AccessFile& RowFile(int row) override { return *rows.at(size_t(row)).file; }
    void RemoveRow(int row) override { rows.erase(rows.begin() + row); }
    void SetStatusText(std::string_view text) override { statusTexts.emplace_back(text); }
    int ShowMessage(std::string_view text, std::string_view caption, container::MessageIcon icon,
                    container::MessageButtons buttons) override
    {
        messages.push_back({std::string(text), std::string(caption), icon, buttons});
        if (!messageAnswers.empty()) {
            const int answer = messageAnswers.front();
            messageAnswers.pop_front();
            return answer;
        }
        return buttons == container::MessageButtons::YesNo ? container::kModalYes
                                                           : container::kModalOk;
    }
    void ShowNotice(std::string_view text, std::string_view caption) override
    {
        notices.push_back({std::string(text), std::string(caption),
                           container::MessageIcon::Information, container::MessageButtons::Ok});
    }
    std::optional<std::string> AskOutputName(const std::string& offered) override
    {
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
    void SetProgress(int position) override { progress.push_back(position); }
    void ProcessEvents() override
    {
        ++eventPasses;
        if (onEvents) {
            onEvents(eventPasses);
        }
    }

    container::JobSettings settings;
    std::vector<Row> rows;
    std::vector<Message> messages;
    std::vector<Message> notices;
    std::deque<int> messageAnswers;
    std::vector<std::string> offeredNames;
    std::deque<std::optional<std::string>> nameAnswers;
    std::vector<std::string> statusTexts;
    std::vector<int> progress;
    std::function<void(int pass)> onEvents;
    int eventPasses = 0;
    engine::CipherJob* currentJob = nullptr;
    std::vector<bool> currentJobSet;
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

// Encrypts one file in its own directory with `settings` and returns the
// container's path.
inline std::filesystem::path EncryptOne(const std::filesystem::path& source,
                                        const container::JobSettings& settings)
{
    ScriptedHost host;
    host.settings = settings;
    host.settings.RadioSelED = 1;
    host.Register(source);
    EXPECT_EQ(container::RunFileJob(host), container::kJobDone);
    EXPECT_TRUE(host.rows.empty());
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
