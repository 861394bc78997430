#pragma once

#include "container/format/AccessFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The directory walk that registers every file under a directory.
namespace tessaro::container {

class FileStartReader;

// File attributes in the DOS bit layout the masks use. On Linux: hidden = the
// name begins with "."; read-only = no write bit in the mode; system = neither
// a regular file nor a directory (device, socket, FIFO).
enum FileAttribute : uint32_t
{
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// Attribute masks of a scan: with subdirectories, and without.
inline constexpr uint32_t kScanWithSubdirectories = 0x37;
inline constexpr uint32_t kScanWithoutSubdirectories = 0x27;

// One file found by a scan.
struct FoundFile
{
    int64_t size = 0;
    uint32_t attrib = 0;
    uint32_t dir = 0;  // index of its directory in DirToFileEntry::Directories()
    int64_t time = 0;  // last modification, seconds since 1970
    std::string name;  // without directory
    FileStart start{}; // its first bytes, when the scan reads them
};

// Why a path was passed over by a registration.
enum class PassOverReason
{
    NotFound,        // the path does not exist (any more)
    Unreadable,      // its status or its entries cannot be read (errno says why)
    NotRegular,      // a FIFO, socket or device: never registered
    LinkedDirectory, // a symbolic link to a directory: a scan does not follow it
};

// A path a registration could not take, and why.
struct PassedOverPath
{
    std::string path;
    PassOverReason reason = PassOverReason::Unreadable;
    int error = 0; // the errno value, where one applies
};

// The text that tells the user why a path was passed over.
std::string PassOverText(const PassedOverPath& passed);

// Collects every file under a directory, depth first: a subdirectory's files
// come where the subdirectory is listed, before the entries that follow it.
// Entries of one directory are taken in byte order of their names, so a scan
// gives the same order on every file system. Symbolic links to directories are
// not followed (no cycles).
class DirToFileEntry final
{
public:
    // Stores `mask`, walks `directory` and returns the number of files found.
    size_t Search(const std::string& directory, uint32_t mask);

    // Called every few hundred entries while the walk lasts, so that a window
    // can let its events run during a long walk.
    void SetPulse(std::function<void()> pulse) { m_pulse = std::move(pulse); }

    // Makes the walk read the first `size` bytes of every regular file it
    // collects (FoundFile::start), those of a directory together while the
    // directory is open; files shorter than that are not opened.
    void SetReadStarts(size_t size) { m_startSize = size; }

    // Walks one directory. 0: listed to its end; 1: a record could not be
    // made; 2: the directory does not exist; -1: it could not be listed. A
    // subdirectory that does not exist or cannot be listed is noted in
    // PassedOver() and the walk goes on: stopping there would leave every
    // file after it out of the run without a word. Only result 1 ends the
    // whole walk; what was collected until then stays.
    int SearchDir(const std::string& directory);

    const std::vector<FoundFile>& Entries() const { return m_entries; }
    // Every directory that holds an entry, exactly as the walk opened it.
    const std::vector<std::string>& Directories() const { return m_directories; }
    // The path of a found file: its directory, "/" and its name.
    std::string PathOf(const FoundFile& file) const;
    // Every path the walk could not take: directories it could not list,
    // entries whose status could not be read, links to directories.
    const std::vector<PassedOverPath>& PassedOver() const { return m_passedOver; }
    int Result() const { return m_result; }

private:
    std::vector<FoundFile> m_entries;
    std::vector<std::string> m_directories;
    size_t m_startSize = 0;
    FileStartReader* m_reader = nullptr; // while Search runs with starts to read
    std::vector<PassedOverPath> m_passedOver;
    uint32_t m_mask = 0;
    int m_result = 0;
    std::function<void()> m_pulse;
    size_t m_visited = 0;
};

} // namespace tessaro::container
