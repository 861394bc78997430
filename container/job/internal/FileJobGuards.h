#pragma once

// Guards of one row of a file job: each undoes its part however the row ends.

#include "SourceRemoval.h"
#include "container/format/AccessFile.h"
#include "container/job/JobHost.h"
#include "engine/CipherJob.h"

#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace tessaro::container::filejob {

// Deletes a row's archive from the scratch directory however the row ends;
// with wiping chosen it is overwritten first, being the source's plaintext.
class ArchiveGuard final
{
public:
    explicit ArchiveGuard(bool wipe) : m_wipe(wipe) {}
    ~ArchiveGuard() { Remove(); }
    ArchiveGuard(const ArchiveGuard&) = delete;
    ArchiveGuard& operator=(const ArchiveGuard&) = delete;
    void Remove()
    {
        if (!path.empty() && (!m_wipe || WipeAndDelete(path) != 0)) {
            ::unlink(path.c_str());
        }
        path.clear();
    }
    std::filesystem::path path;

private:
    bool m_wipe;
};

// Empties the status panel however a row ends, once a text was shown.
class StatusGuard final
{
public:
    explicit StatusGuard(JobHost& host) : m_host(host) {}
    ~StatusGuard()
    {
        if (m_shown) {
            m_host.SetStatusText("");
        }
    }
    StatusGuard(const StatusGuard&) = delete;
    StatusGuard& operator=(const StatusGuard&) = delete;
    void Show(std::string_view text)
    {
        m_host.SetStatusText(text);
        m_shown = true;
    }
    void Clear()
    {
        m_host.SetStatusText("");
        m_shown = false;
    }

private:
    JobHost& m_host;
    bool m_shown = false;
};

// Lets the window's cancel command reach the job while the run lasts.
class CurrentJobGuard final
{
public:
    CurrentJobGuard(JobHost& host, engine::CipherJob& job) : m_host(host)
    {
        m_host.SetCurrentJob(&job);
    }
    ~CurrentJobGuard() { m_host.SetCurrentJob(nullptr); }
    CurrentJobGuard(const CurrentJobGuard&) = delete;
    CurrentJobGuard& operator=(const CurrentJobGuard&) = delete;

private:
    JobHost& m_host;
};

// Puts a row's header back as it was registered unless the row is
// processed: a row left in the list (passed over, or where the run ended) must
// not keep the header of an encryption that never completed, or a later run
// would take the file for the container it did not become.
class HeaderRestore final
{
public:
    HeaderRestore() = default;
    ~HeaderRestore()
    {
        if (m_file) {
            static_cast<QavHeader&>(*m_file) = m_saved;
        }
    }
    HeaderRestore(const HeaderRestore&) = delete;
    HeaderRestore& operator=(const HeaderRestore&) = delete;
    void Save(AccessFile& file)
    {
        m_file = &file;
        m_saved = file;
    }
    // The row is processed: its record goes with it.
    void Dismiss() { m_file = nullptr; }

private:
    AccessFile* m_file = nullptr;
    QavHeader m_saved;
};

} // namespace tessaro::container::filejob
