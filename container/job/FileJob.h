#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessaro::container {

class CompressionStage;
class FileList;
class JobHost;

// Result codes of a run. Any code but Done ends the run at once; the rows not
// yet reached stay listed. The values are the programs' exit statuses
// (ExitStatusOf).
// (clang-format 14 would join the brace to the attribute)
// clang-format off
enum class [[nodiscard]] FileJobResult : int
{
    Done = 0,            // the list was worked through, or the user stopped all
    KeyTextEmpty = 1,    // no key text (or no key input method chosen)
    KeyFileUnusable = 2, // the key file cannot be used
    BadOutputDir = 3,    // the given output directory does not exist
    WriteFailed = 4,     // an output file cannot be created, written, synced or put in place
    ReadFailed = 5,      // an input file cannot be opened or read
    WrongKey = 6,        // the key check value differs (or no version-1 header)
    NoMemory = 7,        // the stream's work buffer cannot be obtained
    NoAlgorithm = 8,     // no cipher chosen
    ArchiverFailed = 9,  // the archiver failed; its message has been shown
};
// clang-format on

// The exit status a program ends with for `result`: its number, 0 to 9.
constexpr int ExitStatusOf(FileJobResult result)
{
    return static_cast<int>(result);
}

// Why a run ended with a code other than 0, for the detailed text of its
// message: the file concerned and the error the system reported, or words of
// our own where no system call failed.
struct JobCause
{
    std::filesystem::path path; // the file or directory concerned; empty when none
    int error = 0;              // errno value; 0 when no system call failed
    std::string text;           // words of our own; empty when none

    // "<path>: <text>: <the system's text for error>", of the parts that are
    // known; empty when none is.
    std::string Describe() const;
};

// What a run did beyond its result code. Every file counted here has been
// reported through the host's messages already.
struct JobReport
{
    FileJobResult code = FileJobResult::Done; // what RunFileJob returned
    JobCause cause;                           // why the run ended, when `code` is not 0
    // Processed files whose source was to be removed and stays (read-only,
    // changed meanwhile, a link, the wipe stopped or failed, ...).
    int sourcesKept = 0;
    // Decrypted archives that could not be expanded; they stay as they are.
    int expansionsFailed = 0;
};

// How a run goes beyond the host's settings.
struct RunOptions
{
    // The compression stage: the archiver library's when none is given.
    CompressionStage* stage = nullptr;
    // Files under way at once (a window's run takes one at a time); less
    // than 1 counts as 1. With more than one the host still hears each row
    // whole and in row order, from the thread that called; questions come
    // when every row before is done, so names collide as they do one file
    // after the other. Progress comes through JobHost::SetRunProgress. With
    // compression the rows go one after the other.
    int workers = 1;
};

// Processes the rows of the host's registration list from the first to the
// last: encrypts each file into a container or decrypts a container back,
// with the options of the host's controls, and removes each processed row.
// Returns a FileJobResult; `report` receives the cause of a failure and what
// happened to files that went through only in part.
FileJobResult RunFileJob(JobHost& host, JobReport& report, const RunOptions& options = {});

// The files a run works on at once when the user has not said: the rows are
// shared out over up to `usableCpus` workers only as far as they are long
// (kLongRowBytes or more), where the ciphers outweigh handing a file to a
// worker. Many small files go faster one after the other: their time is the
// system's, spent on the run's own thread whatever the workers do. When the
// sources are to be removed (`removesSources`), every row waits for the disk
// before its source goes, and rows side by side share those waits: then all
// `usableCpus` are taken whatever the sizes.
inline constexpr int64_t kLongRowBytes = int64_t(1) << 20;
int DefaultWorkers(const FileList& list, int usableCpus, bool removesSources);

// The directory under which a run keeps its archives: the first of the
// environment variables QAVTMP, TEMP, TMP, TMPDIR that is set and not empty,
// else "/tmp".
std::filesystem::path ChooseScratchDirectory();

} // namespace tessaro::container
