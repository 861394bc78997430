#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <sys/uio.h>
#include <thread>

namespace tessaro::engine {

// The disk work of one stream, overlapped with the cipher work: the input is
// read ahead and the output written behind on two threads of their own, while
// the caller transforms a batch in between. The batches live in a pool the
// caller provides (`batches` buffers of `batchSize` bytes and 8 spare bytes
// each), so the memory is bounded whatever the file size.
//
// The caller takes the batches in input order with Read, transforms each in
// place and hands it to Write, which writes its first bytes to the output in
// the same order; the buffer then goes back to the reader. A stream that fits
// in one batch never starts the threads: its read and write happen on the
// caller's thread, as all of them do when a thread cannot be started.
class StreamPipe final
{
public:
    static constexpr size_t kMaxBatches = 8;
    // The disk is asked to start writing the output once this much is written.
    static constexpr size_t kWritebackWindow = size_t(8) << 20;

    struct Batch
    {
        uint8_t* data = nullptr;
        size_t bytes = 0;    // bytes read; fewer than a batch only at the end
        bool failed = false; // the read ended in an error, not at the end of the file
        int error = 0;       // its errno
    };

    // `batches` is 2 to kMaxBatches.
    StreamPipe(int in, off_t inputOffset, int out, uint8_t* pool, size_t batchSize, size_t batches);
    ~StreamPipe();
    StreamPipe(const StreamPipe&) = delete;
    StreamPipe& operator=(const StreamPipe&) = delete;

    // The next batch of the input. Past the end of the file, batches are empty.
    Batch& Read();

    // Bytes that go to the output before the first batch, in the same
    // system call (a container's header); the caller keeps them alive until
    // Finish or Stop. Given before the first Write.
    void SetPrefix(const uint8_t* data, size_t size);

    // Writes the first `bytes` bytes of the batch the latest Read returned to
    // the output (soon, in order); the caller leaves the batch alone from now.
    void Write(Batch& batch, size_t bytes);

    // The errno of the first write that stored less than asked, or 0. After a
    // failure nothing more is written.
    [[nodiscard]] int WriteError() const;

    // Waits until every batch handed to Write is written (and the prefix,
    // also when no batch was), then ends the threads; true when every write
    // stored all its bytes.
    bool Finish();

    // Ends the threads at once; what is not yet written stays unwritten.
    void Stop();

private:
    bool StartThreads();
    void ReaderLoop();
    void WriterLoop();
    void ReadInto(Batch& batch);
    void WriteOut(const Batch& batch, size_t bytes);
    // Writes `parts` whole, going on after a short write; 0 or an errno.
    [[nodiscard]] static int WriteParts(int fd, struct iovec* parts, int count);

    int m_in;
    off_t m_inOffset;       // where the next read starts (the reader's only)
    bool m_inEnded = false; // a read came short: the end of the input
    int m_out;
    size_t m_batchSize;
    size_t m_count; // batches in the pool
    // Batch k of the stream lives in buffer k % m_count: the reader fills the
    // buffers in turn and the writer empties them in the same turn.
    std::array<Batch, kMaxBatches> m_batches;
    std::array<size_t, kMaxBatches> m_writeBytes{};

    mutable std::mutex m_mutex;
    // Each waits for one kind of progress, so that a change wakes only the
    // thread that waits for it.
    std::condition_variable m_readDone;   // a batch read (the caller waits)
    std::condition_variable m_queuedMore; // a batch to write (the writer waits)
    std::condition_variable m_writeDone;  // a batch written (the reader and Finish wait)
    uint64_t m_read = 0;                  // batches read
    uint64_t m_taken = 0;                 // batches Read has returned
    uint64_t m_queued = 0;                // batches handed to Write
    uint64_t m_written = 0;               // batches written (or dropped after a failure)
    int m_writeError = 0;
    off_t m_hinted = 0;                // the output up to here is handed to the disk
    size_t m_unhinted = 0;             // bytes written since the last hint (the writer's only)
    const uint8_t* m_prefix = nullptr; // not yet written (the writer's only)
    size_t m_prefixSize = 0;
    bool m_stop = false;
    bool m_threaded = false;
    std::thread m_reader, m_writer;
};

} // namespace tessaro::engine
