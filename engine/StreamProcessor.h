#pragma once

#include "CipherJob.h"
#include "base/EventPump.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace tessaro::engine {

// What the stream processor needs of the window that runs it: the progress
// bar (0 to 100) and a pass of pending events, during which the cancel
// command may write the job's `Cancel`.
class StreamHost : public base::EventPump
{
public:
    virtual void SetProgress(int position) = 0;
};

// (clang-format 14 would join the brace to the attribute)
// clang-format off
enum [[nodiscard]] StreamResult : int
{
    kStreamOk = 0,
    kStreamInputFailed = 1,  // the input cannot be opened, or a read failed
    kStreamOutputFailed = 2, // the output cannot be opened
    kStreamNoBuffer = 3,     // the work buffer cannot be obtained
    kStreamWriteFailed = 4,  // a write, flush or close failed; output deleted
    kStreamStopAll = 5,      // cancelled: stop the run; output deleted
    kStreamSkipFile = 6,     // cancelled: skip this file; output deleted
    kStreamBadJob = 7,       // FEAL on with a round count it cannot take; nothing opened
};
// clang-format on

inline constexpr size_t kChunkSize = 20480;

// The size of the one work buffer a stream obtains (result 3 when it cannot).
size_t StreamWorkBufferSize();

// Runs one file through the cipher cascade in chunks of 20480 bytes, from
// the descriptor `input` to the descriptor `output`; the caller keeps both
// open and owns them. The input is read by position (from the payload's
// offset when decrypting a container, else from its start), so its own
// position does not move; the output is written at its position: behind the
// header the caller wrote, or into an empty file. After a failure the output
// holds part of the result, and the caller removes it. Returns a
// StreamResult. After a failure (results 1 to 4) errno holds the error the
// system reported for it, or 0 when none did (a damaged or cut-off input).
// `prefix` (a container's header) goes to the output first, in the same
// system call as the first payload bytes.
StreamResult ProcessStream(CipherJob& job, StreamHost& host, int input, int output,
                           std::span<const uint8_t> prefix = {});

// The same between two files named by path: on encryption the output is
// appended to (the caller has written the header or created it empty); on
// decryption it is created or emptied. A failure after the output was opened
// (results 4 to 6, and 1 for a read failure) deletes the output.
StreamResult ProcessStream(CipherJob& job, StreamHost& host, const std::filesystem::path& input,
                           const std::filesystem::path& output);

// Writes `count` filler bytes: the FEAL-32 keystream under a key made from two
// readings of the clock (seconds), so it changes once a second.
void FillRandom(uint8_t* destination, size_t count);

} // namespace tessaro::engine
