#pragma once

#include <filesystem>

namespace tessaro::container {

class CompressionStage;
class JobHost;

// Result codes of a run. Any code but 0 ends the run at once; the rows not
// yet reached stay listed.
enum FileJobResult : int
{
    kJobDone = 0,            // the list was worked through, or the user stopped all
    kJobKeyTextEmpty = 1,    // no key text (or no key input method chosen)
    kJobKeyFileUnusable = 2, // the key file cannot be used
    kJobBadOutputDir = 3,    // the given output directory does not exist
    kJobWriteFailed = 4,     // an output file cannot be created, written, synced or put in place
    kJobReadFailed = 5,      // an input file cannot be opened or read
    kJobWrongKey = 6,        // the key check value differs (or no version-1 header)
    kJobNoMemory = 7,        // the stream's work buffer cannot be obtained
    kJobNoAlgorithm = 8,     // no cipher chosen
    kJobArchiverFailed = 9,  // the archiver failed; its message has been shown
};

// Processes the rows of the host's registration list from the first to the
// last: encrypts each file into a container or decrypts a container back,
// with the options of the host's controls, and removes each processed row.
// Returns a FileJobResult. The compression stage is the archiver library's
// unless another one is given.
int RunFileJob(JobHost& host);
int RunFileJob(JobHost& host, CompressionStage& stage);

// The directory under which a run keeps its archives: the first of the
// environment variables QAVTMP, TEMP, TMP, TMPDIR that is set and not empty,
// else "/tmp".
std::filesystem::path ChooseScratchDirectory();

} // namespace tessaro::container
