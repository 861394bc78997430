#pragma once

#include "DirectoryScan.h"
#include "FileList.h"

#include <filesystem>
#include <string_view>

// Registering paths into the list: one file, or every file under a directory.
namespace tessaro::container {

// What a directory scan needs from the window: the status panel, a pass of
// pending events, and locking the setting controls and the Execute button
// while the scan runs.
class RegistrationHost
{
public:
    virtual ~RegistrationHost() = default;
    virtual void SetStatusText(std::string_view text) = 0;
    // During a scan the rows registered since the last pass wait in the
    // list's open batch; a host whose views follow the list lets them in
    // with FileList::FlushBatch before it lets events run.
    virtual void ProcessEvents() = 0;
    virtual void SetScanning(bool scanning) = 0;
    // A path that was not registered although it was named or lies in the
    // scanned tree: the user must learn that it stays out of the run.
    virtual void PassedOver(const PassedOverPath& passed) = 0;
};

// A host that shows nothing (a command line without a terminal, tests).
class SilentRegistrationHost final : public RegistrationHost
{
public:
    void SetStatusText(std::string_view) override {}
    void ProcessEvents() override {}
    void SetScanning(bool) override {}
    void PassedOver(const PassedOverPath&) override {}
};

// Registers `path`: a file as one row, a directory by a scan (with its
// subdirectories when asked). A path that does not exist, cannot be read or
// is neither a regular file nor a directory registers nothing and is
// reported to the host.
void RegisterPath(FileList& list, const std::filesystem::path& path, bool withSubdirectories,
                  RegistrationHost& host);

// The directory branch of RegisterPath.
void ScanDirectory(FileList& list, const std::filesystem::path& directory, bool withSubdirectories,
                   RegistrationHost& host);

} // namespace tessaro::container
