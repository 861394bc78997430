#include "StreamProcessor.h"

#include "Cascade.h"
#include "Feal.h"
#include "FrozenValues.h"
#include "StreamPipe.h"
#include "base/ByteOrder.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::engine {
namespace {

// The input is read, and the output written, in batches of chunks: one
// system call per batch instead of one per chunk cuts the time the kernel
// spends moving the bytes through the page cache to about a third. Each chunk
// is still transformed, counted and reported on its own, exactly as if it had
// been read alone; only the moment its bytes reach the output file is later.
// The 8 bytes behind a batch give a final chunk in the last place room for
// its filler. A few batches make the work buffer, so that the next batch can
// be read and the last one written while this one is transformed (see
// StreamPipe).
#ifndef TESSARO_BATCH_CHUNKS
#define TESSARO_BATCH_CHUNKS 16
#endif
constexpr size_t kBatchChunks = TESSARO_BATCH_CHUNKS;
constexpr size_t kBatchSize = kBatchChunks * kChunkSize;
constexpr size_t kPipeBatches = 4;
constexpr size_t kBufferSize = kPipeBatches * (kBatchSize + 8);

// Removes `path` without changing errno, which holds the cause of the failure.
void RemoveKeepingErrno(const std::filesystem::path& path)
{
    const int error = errno;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    errno = error;
}

int ProgressPosition(int64_t done, int64_t dataLength)
{
    const float ratio = float(double(done) * double(kChunkSize) / double(dataLength) * 100.0);
    const int position = int(ratio);
    return position > 100 ? 100 : position;
}

// Walks the chunks of the batches the pipe reads, and hands the transformed
// bytes back to it for writing a batch at a time.
class ChunkCursor final
{
public:
    explicit ChunkCursor(StreamPipe& pipe) : m_pipe(pipe) {}

    // Hands the transformed part of the batch to the writer; false once any
    // write has failed.
    bool Flush()
    {
        if (m_batch) {
            m_pipe.Write(*m_batch, m_pending);
        }
        m_pending = 0;
        return m_pipe.WriteError() == 0;
    }

    // The next chunk's bytes and how many it holds (fewer than a chunk only
    // at the stream's end); on a failed write or read the result with errno
    // set to its cause.
    StreamResult Next(uint8_t*& data, size_t& n)
    {
        if (m_slot == kBatchChunks) {
            if (!Flush()) {
                // The writer's errno, on this thread, as the cause.
                errno = m_pipe.WriteError();
                return kStreamWriteFailed;
            }
            m_batch = &m_pipe.Read();
            m_slot = 0;
        }
        const size_t start = m_slot++ * kChunkSize;
        data = m_batch->data + start;
        n = m_batch->bytes > start ? std::min(kChunkSize, m_batch->bytes - start) : 0;
        if (n < kChunkSize && m_batch->failed) {
            // A read error is not the end of the data: the output would be short.
            errno = m_batch->error;
            return kStreamInputFailed;
        }
        return kStreamOk;
    }

    // The first `count` bytes of the current chunk go to the output. Only
    // the stream's last chunk writes less than a whole chunk, so the bytes to
    // write always lie together at the start of the buffer.
    void Keep(size_t count) { m_pending += count; }

private:
    StreamPipe& m_pipe;
    StreamPipe::Batch* m_batch = nullptr; // the batch being transformed
    size_t m_slot = kBatchChunks;         // the next chunk's place in the batch
    size_t m_pending = 0;                 // bytes at the buffer's start not yet written
};

// Puts the filler behind the final chunk (and, without header, the count
// of its bytes in the last block) and gives the blocks to transform; 0 for
// the empty final chunk of a stream with header, which ends the stream.
size_t PrepareChunk(const CipherJob& job, uint8_t* data, size_t n)
{
    if (n == kChunkSize) {
        return kChunkSize / 8;
    }
    FillRandom(data + n, 8);
    if (job.HasHeader) {
        return (n + 7) / 8;
    }
    data[8 * (n / 8) + 7] = uint8_t(n % 8);
    return n / 8 + 1;
}

// What a transformed chunk gives the output: its byte count, and whether it
// ends the stream.
struct ChunkOutput
{
    int64_t count;
    bool last;
};

// The output of chunk number `done` of `n` bytes, `blocks` transformed: on
// decryption the recorded length (or the count byte without header) cuts the
// last chunk.
ChunkOutput OutputOfChunk(CipherJob& job, bool encrypt, int64_t done, const uint8_t* data, size_t n,
                          size_t blocks)
{
    ChunkOutput out{int64_t(blocks) * 8, n < kChunkSize};
    if (encrypt || done * int64_t(kChunkSize) + int64_t(n) < job.DataLength) {
        return out;
    }
    out.last = true;
    if (job.HasHeader) {
        out.count = job.DataLength > 0 ? (job.DataLength - 1) % int64_t(kChunkSize) + 1 : 0;
    } else if (n == 0) {
        out.count = 0; // an empty headerless stream has no count byte
    } else {
        const uint8_t c = data[n - 1];
        out.count = c <= 7 ? int64_t(n) - 8 + c : int64_t(n);
        job.CountByte = c;
    }
    return out;
}

// Transforms the payload chunk by chunk into the pipe, counting the payload
// bytes read in `consumed`. Every second chunk, the final one included, it
// moves the bar, lets pending events run and looks at the cancel field.
StreamResult TransformChunks(CipherJob& job, StreamHost& host, const Cascade& cascade, bool encrypt,
                             ChunkCursor& cursor, int64_t& consumed)
{
    uint8_t chain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int64_t done = 0;; ++done) {
        uint8_t* data = nullptr;
        size_t n = 0;
        if (const StreamResult result = cursor.Next(data, n); result != kStreamOk) {
            return result;
        }
        consumed += int64_t(n);
        const size_t blocks = PrepareChunk(job, data, n);
        if (blocks == 0) {
            break;
        }
        cascade.Transform(data, blocks, chain);
        const ChunkOutput out = OutputOfChunk(job, encrypt, done, data, n, blocks);
        if (out.count <= 0) {
            break;
        }
        cursor.Keep(size_t(out.count));
        if ((done + 1) % 2 == 0) {
            if (job.DataLength > 0) {
                host.SetProgress(ProgressPosition(done + 1, job.DataLength));
            }
            host.ProcessEvents();
            if (job.Cancel != CancelRequest::None) {
                host.SetProgress(0);
                return job.Cancel == CancelRequest::SkipFile ? kStreamSkipFile : kStreamStopAll;
            }
        }
        if (out.last) {
            break;
        }
    }
    return kStreamOk;
}

// Writes what is left and checks that the payload was whole.
StreamResult FinishStream(const CipherJob& job, StreamHost& host, bool encrypt, ChunkCursor& cursor,
                          StreamPipe& pipe, int64_t consumed)
{
    if (!cursor.Flush() || !pipe.Finish()) {
        errno = pipe.WriteError();
        return kStreamWriteFailed;
    }
    host.SetProgress(0);
    if (!encrypt && job.HasHeader && job.DataLength > 0 &&
        consumed < (job.DataLength + 7) / 8 * 8) {
        // The payload ends before the whole blocks its recorded length needs:
        // a cut-off container must not pass for a complete decryption, after
        // which it might be deleted.
        errno = 0;
        return kStreamInputFailed;
    }
    return kStreamOk;
}

// What a job asks that no stream can do, found before anything is opened.
std::optional<StreamResult> CheckJob(const CipherJob& job)
{
    // A round count FEAL-N cannot take (from a damaged header) would give
    // blocks that are neither enciphered nor deciphered.
    if (job.UseFeal && !IsFealRounds(job.FealRounds)) {
        return kStreamBadJob;
    }
    // A recorded length below zero describes no payload at all: deciphering
    // would give an empty file that passes for complete. A payload said to
    // start before the file does cannot be read.
    if (job.Direction != 0 && job.HasHeader && (job.DataLength < 0 || job.DataOffset < 0)) {
        errno = 0;
        return kStreamInputFailed;
    }
    return std::nullopt;
}

// Readies `job` for a call and gets the call's work buffer; null, with the
// call's result in `refused`, when the job cannot run or the buffer cannot be
// had. Nothing is opened before this.
std::unique_ptr<uint8_t[]> StartCall(CipherJob& job, StreamResult& refused)
{
    job.Cancel = CancelRequest::None;
    errno = 0;
    job.CountByte = -1;
    job.BytesRead = 0;
    if (const auto problem = CheckJob(job)) {
        refused = *problem;
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kBufferSize]);
    if (!buffer) {
        errno = ENOMEM;
        refused = kStreamNoBuffer;
    }
    return buffer;
}

// The stream between two open descriptors, the job checked.
StreamResult RunStream(CipherJob& job, StreamHost& host, int input, int output, uint8_t* buffer,
                       std::span<const uint8_t> prefix = {})
{
    const Cascade cascade(job);
    const bool encrypt = job.Direction == 0;
    const off_t start = !encrypt && job.HasHeader ? off_t(job.DataOffset) : 0;
    StreamPipe pipe(input, start, output, buffer, kBatchSize, kPipeBatches);
    pipe.SetPrefix(prefix.data(), prefix.size());
    ChunkCursor cursor(pipe);
    int64_t consumed = 0; // payload bytes read
    const StreamResult transformed = TransformChunks(job, host, cascade, encrypt, cursor, consumed);
    job.BytesRead = consumed;
    if (transformed != kStreamOk) {
        // The threads end before the caller may close or remove anything;
        // errno keeps the cause.
        const int error = errno;
        pipe.Stop();
        errno = error;
        return transformed;
    }
    return FinishStream(job, host, encrypt, cursor, pipe, consumed);
}

} // namespace

size_t StreamWorkBufferSize()
{
    return kBufferSize;
}

void FillRandom(uint8_t* destination, size_t count)
{
    const auto first = uint32_t(std::time(nullptr));
    const auto second = uint32_t(std::time(nullptr));
    const auto fill = [first, second](uint8_t* out, size_t n) {
        uint8_t key[8];
        base::WriteLe32(key, first);
        base::WriteLe32(key + 4, second);
        FealKeystream stream(32, key, frozen::kFillerInitialBlock);
        for (size_t i = 0; i < n; ++i) {
            out[i] = stream.Next();
        }
    };
    // The keystream starts afresh at every call, so all calls within one
    // second give the same bytes: the first ones are kept (per thread), not
    // made again with a new key schedule for every file of a run.
    struct Kept
    {
        std::optional<uint64_t> clock;
        std::array<uint8_t, 8> bytes{};
    };
    thread_local Kept kept;
    if (count > kept.bytes.size()) {
        fill(destination, count);
        return;
    }
    const uint64_t clock = uint64_t(first) << 32 | second;
    if (kept.clock != clock) {
        fill(kept.bytes.data(), kept.bytes.size());
        kept.clock = clock;
    }
    std::memcpy(destination, kept.bytes.data(), count);
}

StreamResult ProcessStream(CipherJob& job, StreamHost& host, int input, int output,
                           std::span<const uint8_t> prefix)
{
    StreamResult refused = kStreamOk;
    const std::unique_ptr<uint8_t[]> buffer = StartCall(job, refused);
    if (!buffer) {
        return refused;
    }
    return RunStream(job, host, input, output, buffer.get(), prefix);
}

StreamResult ProcessStream(CipherJob& job, StreamHost& host, const std::filesystem::path& input,
                           const std::filesystem::path& output)
{
    StreamResult refused = kStreamOk;
    const std::unique_ptr<uint8_t[]> buffer = StartCall(job, refused);
    if (!buffer) {
        return refused;
    }
    const bool encrypt = job.Direction == 0;
    // Opened without waiting, so that a FIFO or device is refused, not
    // waited on.
    base::UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        return kStreamInputFailed;
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        return kStreamInputFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return kStreamInputFailed;
    }
    if (::fcntl(in.get(), F_SETFL, O_RDONLY) != 0) {
        return kStreamInputFailed;
    }
    base::UniqueFd out(::open(
        output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (encrypt ? O_APPEND : O_TRUNC), 0666));
    if (out.get() < 0) {
        return kStreamOutputFailed;
    }
    StreamResult result = RunStream(job, host, in.get(), out.get(), buffer.get());
    if (result == kStreamOk && !out.Close()) {
        result = kStreamWriteFailed;
    }
    if (result != kStreamOk) {
        RemoveKeepingErrno(output);
    }
    return result;
}

} // namespace tessaro::engine
