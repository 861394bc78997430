#include "StreamProcessor.h"

#include "Cascade.h"
#include "Feal.h"
#include "FrozenValues.h"
#include "StreamPipe.h"
#include "byteorder/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <optional>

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

// Closes the streams of one call and removes the output when the call fails.
// The threads that read ahead and write behind end before either stream
// closes. Cleaning up never changes errno: it keeps the cause of the failure.
class StreamFiles final
{
public:
    StreamFiles(const std::filesystem::path& output) : m_output(output) {}
    ~StreamFiles()
    {
        CloseInput();
        if (out) {
            std::fclose(out);
        }
    }
    StreamFiles(const StreamFiles&) = delete;
    StreamFiles& operator=(const StreamFiles&) = delete;

    // Reads ahead and writes behind through the batches of `pool`.
    StreamPipe& StartPipe(uint8_t* pool)
    {
        return m_pipe.emplace(in, out, pool, kBatchSize, kPipeBatches);
    }

    void CloseInput()
    {
        m_pipe.reset();
        if (in) {
            const int error = errno;
            std::fclose(in);
            in = nullptr;
            errno = error;
        }
    }

    // Closes both files; true when the output's buffered data reached the file.
    bool CloseAll()
    {
        CloseInput();
        const int rc = std::fclose(out);
        out = nullptr;
        return rc == 0;
    }

    // Closes both files and deletes the output.
    void Discard()
    {
        const int error = errno;
        CloseAll();
        std::error_code ec;
        std::filesystem::remove(m_output, ec);
        errno = error;
    }

    std::FILE* in = nullptr;
    std::FILE* out = nullptr;

private:
    std::filesystem::path m_output;
    std::optional<StreamPipe> m_pipe;
};

int ProgressPosition(int64_t done, int64_t dataLength)
{
    const float ratio = float(double(done) * double(kChunkSize) / double(dataLength) * 100.0);
    const int position = int(ratio);
    return position > 100 ? 100 : position;
}

} // namespace

size_t StreamWorkBufferSize()
{
    return kBufferSize;
}

void FillRandom(uint8_t* destination, size_t count)
{
    uint8_t key[8];
    byteorder::WriteLe32(key, uint32_t(std::time(nullptr)));
    byteorder::WriteLe32(key + 4, uint32_t(std::time(nullptr)));
    FealKeystream stream(32, key, frozen::kFillerInitialBlock);
    for (size_t i = 0; i < count; ++i) {
        destination[i] = stream.Next();
    }
}

StreamResult ProcessStream(CipherJob& job, StreamHost& host, const std::filesystem::path& input,
                           const std::filesystem::path& output)
{
    job.Cancel = CancelRequest::None;
    errno = 0;
    job.CountByte = -1;
    // A round count FEAL-N cannot take (from a damaged header) would give
    // blocks that are neither enciphered nor deciphered.
    if (job.UseFeal && !IsFealRounds(job.FealRounds)) {
        return kStreamBadJob;
    }
    const Cascade cascade(job);
    const bool encrypt = job.Direction == 0;

    std::unique_ptr<uint8_t[]> bufferOwner(new (std::nothrow) uint8_t[kBufferSize]);
    if (!bufferOwner) {
        errno = ENOMEM;
        return kStreamNoBuffer;
    }
    // A recorded length below zero describes no payload at all: deciphering
    // would give an empty file that passes for complete.
    if (!encrypt && job.HasHeader && job.DataLength < 0) {
        errno = 0;
        return kStreamInputFailed;
    }
    StreamFiles files(output);
    files.in = std::fopen(input.c_str(), "rb");
    if (!files.in) {
        return kStreamInputFailed;
    }
    files.out = std::fopen(output.c_str(), encrypt ? "ab" : "wb");
    if (!files.out) {
        files.CloseInput();
        return kStreamOutputFailed;
    }
    // Whole batches are read and written at a time: the streams' own buffers
    // would only add a copy.
    std::setvbuf(files.in, nullptr, _IONBF, 0);
    std::setvbuf(files.out, nullptr, _IONBF, 0);
    if (!encrypt && job.HasHeader) {
        if (job.DataOffset < 0 || fseeko(files.in, off_t(job.DataOffset), SEEK_SET) != 0) {
            files.Discard();
            return kStreamInputFailed;
        }
    }

    uint8_t chain[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    StreamPipe& pipe = files.StartPipe(bufferOwner.get());
    StreamPipe::Batch* batch = nullptr; // the batch being transformed

    uint8_t* buffer = nullptr;  // its bytes
    size_t batchBytes = 0;      // bytes the current batch holds
    bool batchFailed = false;   // its read ended in an error
    size_t slot = kBatchChunks; // the next chunk's place in the batch
    size_t pending = 0;         // bytes at the buffer's start not yet written
    // Hands the transformed part of the batch to the writer; false once any
    // write has failed.
    auto flush = [&]() {
        if (batch) {
            pipe.Write(*batch, pending);
        }
        pending = 0;
        return pipe.WriteError() == 0;
    };
    int64_t consumed = 0; // payload bytes read
    for (int64_t done = 0;; ++done) {
        if (slot == kBatchChunks) {
            if (!flush()) {
                // The writer's errno, on this thread, as the cause.
                const int error = pipe.WriteError();
                files.Discard();
                errno = error;
                return kStreamWriteFailed;
            }
            batch = &pipe.Read();
            buffer = batch->data;
            batchBytes = batch->bytes;
            batchFailed = batch->failed;
            slot = 0;
        }
        const size_t start = slot++ * kChunkSize;
        uint8_t* const data = buffer + start;
        const size_t n = batchBytes > start ? std::min(kChunkSize, batchBytes - start) : 0;
        if (n < kChunkSize && batchFailed) {
            // A read error is not the end of the data: the output would be short.
            const int error = batch->error;
            files.Discard();
            errno = error;
            return kStreamInputFailed;
        }
        consumed += int64_t(n);
        const bool final = n < kChunkSize;
        size_t blocks = kChunkSize / 8;
        if (final) {
            FillRandom(data + n, 8);
            if (job.HasHeader) {
                if (n == 0) {
                    break;
                }
                blocks = (n + 7) / 8;
            } else {
                blocks = n / 8 + 1;
                data[8 * (n / 8) + 7] = uint8_t(n % 8);
            }
        }
        cascade.Transform(data, blocks, chain);

        int64_t count = int64_t(blocks) * 8;
        bool last = final;
        if (!encrypt && done * int64_t(kChunkSize) + int64_t(n) >= job.DataLength) {
            last = true;
            if (job.HasHeader) {
                count = job.DataLength > 0 ? (job.DataLength - 1) % int64_t(kChunkSize) + 1 : 0;
            } else if (n == 0) {
                count = 0; // an empty headerless stream has no count byte
            } else {
                const uint8_t c = data[n - 1];
                count = c <= 7 ? int64_t(n) - 8 + c : int64_t(n);
                job.CountByte = c;
            }
        }
        if (count <= 0) {
            break;
        }
        // Only the stream's last chunk writes less than a whole chunk, so the
        // bytes to write always lie together at the start of the buffer.
        pending += size_t(count);
        // Every second chunk, the final one included: move the bar, let
        // pending events run and look at the cancel field.
        if ((done + 1) % 2 == 0) {
            if (job.DataLength > 0) {
                host.SetProgress(ProgressPosition(done + 1, job.DataLength));
            }
            host.ProcessEvents();
            if (job.Cancel != CancelRequest::None) {
                host.SetProgress(0);
                files.Discard();
                return job.Cancel == CancelRequest::SkipFile ? kStreamSkipFile : kStreamStopAll;
            }
        }
        if (last) {
            break;
        }
    }
    if (!flush() || !pipe.Finish()) {
        const int error = pipe.WriteError();
        files.Discard();
        errno = error;
        return kStreamWriteFailed;
    }
    host.SetProgress(0);
    if (!encrypt && job.HasHeader && job.DataLength > 0 &&
        consumed < (job.DataLength + 7) / 8 * 8) {
        // The payload ends before the whole blocks its recorded length needs:
        // a cut-off container must not pass for a complete decryption, after
        // which it might be deleted.
        errno = 0;
        files.Discard();
        return kStreamInputFailed;
    }
    if (!files.CloseAll()) {
        const int error = errno;
        std::error_code ec;
        std::filesystem::remove(output, ec);
        errno = error;
        return kStreamWriteFailed;
    }
    return kStreamOk;
}

} // namespace tessaro::engine
