#pragma once

#include "QavHeader.h"
#include "engine/CipherJob.h"
#include "engine/KeyMaterial.h"
#include "engine/StreamProcessor.h"

#include <filesystem>

namespace tessaro::container {

// What reading a new container back and deciphering it showed.
enum class ContainerCheck
{
    Match,               // the container gives exactly the source's bytes
    ContainerUnreadable, // the container cannot be opened or read
    SourceUnreadable,    // the source cannot be opened or read
    HeaderDiffers,       // the header read back is not the one written
    LengthDiffers,       // a length does not fit the source's
    DataDiffers,         // the deciphered data is not the source's
    Cancelled,           // the cancel command was given meanwhile (job.Cancel)
};

// Reads `container` back and deciphers it in memory, chunk by chunk, exactly
// as a decryption would (with header: from the header read back under
// `keyMaterial`; without: with the parameters of `job`), comparing every byte
// with the source read again through `sourceFd` (the source as the run opened
// it, read from its start whatever the descriptor's position). `written` is
// the header as it was written, or null for a container without header.
// Lets events run before it starts, then moves the progress bar and lets
// events run after every chunk; stops when `job.Cancel` is then set.
ContainerCheck CheckContainer(const std::filesystem::path& container, int sourceFd,
                              const QavHeader* written, const engine::KeyMaterial& keyMaterial,
                              engine::CipherJob& job, engine::StreamHost& host);

// A short text for the user saying what a failed check found.
const char* ContainerCheckText(ContainerCheck check);

} // namespace tessaro::container
