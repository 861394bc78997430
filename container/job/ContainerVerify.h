#pragma once

#include "ArchiverLibrary.h"
#include "engine/KeyMaterial.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Checking a container without writing anything: one file at a time, with
// the run's key made once beforehand, so that several files may be checked
// side by side.
namespace tessaro::container {

// How a container was found.
enum class VerifyOutcome
{
    Sound,      // every check passed
    WrongKey,   // the key check value differs from the key's
    Damaged,    // not a container this program wrote, or damaged
    ReadError,  // the file cannot be opened or read
    NoMemory,   // the payload does not fit into memory
    NoArchiver, // the archiver library cannot be bound
    Cancelled,  // stopped from outside; nothing is known
};

// What to expect of the containers. Without header the cipher settings are
// those the containers were made with (a header records them otherwise).
struct VerifyOptions
{
    bool withHeader = true;
    bool compressed = false; // the payload is an LHA archive: expand it in memory
    int fealRounds = 16;
    int chainMode = 1; // 1 ECB, 2 CBC
    bool feal = true;
    bool des = false;
    bool idea = false;
};

// The outcome of one file.
struct VerifyResult
{
    VerifyOutcome outcome = VerifyOutcome::Sound;
    // A fixed word for scripts: ok, wrong-key, not-regular, read-error,
    // not-container, version, damaged-header, unknown-format, payload-length,
    // count-byte, archive, no-memory, no-archiver, cancelled.
    std::string code = "ok";
    std::string text; // what was found, for the user
    int error = 0;    // errno of a failed open or read
};

// Progress and cancellation of one check; may be asked from the thread that
// runs the check only.
class VerifyProgress
{
public:
    virtual ~VerifyProgress() = default;
    // The part of the work done, 0 to 100.
    virtual void SetProgress(int /*percent*/) {}
    // True once the check should stop.
    virtual bool Cancelled() { return false; }
};

// Checks the container at `path`: a regular file (never blocking on a FIFO),
// with header its header as a decryption checks it, the key check against
// `keyCheck` and the payload's length; without header whole blocks whose
// last one deciphers to a sound count byte; with `options.compressed` the
// payload deciphered in memory and the archive in it checked through
// `archiver` (every member's length and CRC). Opens the file for reading
// only and writes nothing anywhere.
VerifyResult VerifyContainer(const std::filesystem::path& path, const VerifyOptions& options,
                             const engine::KeyMaterial& key, const engine::KeyCheck& keyCheck,
                             UnlhaTestMemoryFunction archiver, VerifyProgress& progress);

} // namespace tessaro::container
