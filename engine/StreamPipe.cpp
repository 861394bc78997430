#include "StreamPipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro::engine {

StreamPipe::StreamPipe(int in, off_t inputOffset, int out, uint8_t* pool, size_t batchSize,
                       size_t batches)
    : m_in(in), m_inOffset(inputOffset), m_out(out), m_batchSize(batchSize),
      m_count(std::clamp<size_t>(batches, 2, kMaxBatches))
{
    for (size_t i = 0; i < m_count; ++i) {
        m_batches[i].data = pool + i * (batchSize + 8);
    }
}

StreamPipe::~StreamPipe()
{
    Stop();
}

void StreamPipe::ReadInto(Batch& batch)
{
    size_t total = 0;
    batch.failed = false;
    batch.error = 0;
    // A read of a regular file stores less than asked only at its end: the
    // batches after that one are empty without asking the system again.
    while (total < m_batchSize && !m_inEnded) {
        const size_t wanted = m_batchSize - total;
        const ssize_t n = ::pread(m_in, batch.data + total, wanted, m_inOffset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            batch.failed = true;
            batch.error = errno;
            break;
        }
        total += size_t(n);
        m_inOffset += off_t(n);
        m_inEnded = size_t(n) < wanted;
    }
    batch.bytes = total;
}

int StreamPipe::WriteParts(int fd, struct iovec* parts, int count)
{
    // A short write goes on with the rest; one that stores nothing (a full
    // disk) or fails is the pipe's failure.
    while (count > 0) {
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        auto done = size_t(n);
        while (count > 0 && done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + done;
            parts->iov_len -= done;
        }
    }
    return 0;
}

void StreamPipe::SetPrefix(const uint8_t* data, size_t size)
{
    m_prefix = size > 0 ? data : nullptr;
    m_prefixSize = size;
}

void StreamPipe::WriteOut(const Batch& batch, size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_writeError != 0 || (bytes == 0 && m_prefix == nullptr)) {
            return;
        }
    }
    struct iovec parts[2];
    int count = 0;
    if (m_prefix != nullptr) {
        parts[count++] = {const_cast<uint8_t*>(m_prefix), m_prefixSize};
        m_prefix = nullptr;
    }
    if (bytes > 0) {
        parts[count++] = {batch.data, bytes};
    }
    if (const int error = WriteParts(m_out, parts, count); error != 0) {
        std::lock_guard lock(m_mutex);
        m_writeError = error;
        return;
    }
    // Let the disk start on each window of output as it fills: it then works
    // while the ciphers do, and the sync that makes the output durable at the
    // end finds little left to do. Only a hint, so its result does not matter.
    // The bytes this stream wrote tell when a window is full; the file's end
    // (the header lies before them) is asked for only then.
    m_unhinted += bytes;
    if (m_unhinted >= kWritebackWindow) {
        const off_t end = ::lseek(m_out, 0, SEEK_CUR);
        if (end > m_hinted) {
            ::sync_file_range(m_out, m_hinted, end - m_hinted, SYNC_FILE_RANGE_WRITE);
            m_hinted = end;
        }
        m_unhinted = 0;
    }
}

bool StreamPipe::StartThreads()
{
    // The input is longer than one batch and is read from start to end: the
    // kernel may read further ahead. (A shorter one is read whole at once.)
    ::posix_fadvise(m_in, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_threaded = true;
    try {
        m_reader = std::thread(&StreamPipe::ReaderLoop, this);
    } catch (...) { // std::system_error, or std::bad_alloc for its state
        m_threaded = false;
        return false;
    }
    try {
        m_writer = std::thread(&StreamPipe::WriterLoop, this);
    } catch (...) { // std::system_error, or std::bad_alloc for its state
        // Back to the caller's thread; what the reader has read stays valid.
        Stop();
        return false;
    }
    return true;
}

StreamPipe::Batch& StreamPipe::Read()
{
    if (!m_threaded) {
        if (m_read == m_taken) {
            ReadInto(m_batches[m_read % m_count]);
            ++m_read;
        }
        Batch& batch = m_batches[m_taken++ % m_count];
        // Only a stream longer than one batch gains from the threads.
        if (m_taken == 1 && batch.bytes == m_batchSize) {
            StartThreads();
        }
        return batch;
    }
    std::unique_lock lock(m_mutex);
    m_readDone.wait(lock, [&] { return m_read > m_taken; });
    return m_batches[m_taken++ % m_count];
}

void StreamPipe::Write(Batch& batch, size_t bytes)
{
    if (!m_threaded) {
        WriteOut(batch, bytes);
        ++m_queued;
        ++m_written;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_writeBytes[m_queued % m_count] = bytes;
        ++m_queued;
    }
    m_queuedMore.notify_one();
}

void StreamPipe::ReaderLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // A buffer is free once the batch it held is written.
        m_writeDone.wait(lock, [&] { return m_stop || m_read < m_written + m_count; });
        if (m_stop) {
            return;
        }
        Batch& batch = m_batches[m_read % m_count];
        lock.unlock();
        ReadInto(batch);
        lock.lock();
        ++m_read;
        m_readDone.notify_one();
    }
}

void StreamPipe::WriterLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queuedMore.wait(lock, [&] { return m_stop || m_queued > m_written; });
        if (m_stop) {
            return;
        }
        const size_t index = m_written % m_count;
        const size_t bytes = m_writeBytes[index];
        lock.unlock();
        WriteOut(m_batches[index], bytes);
        lock.lock();
        ++m_written;
        // The reader, and Finish.
        m_writeDone.notify_all();
    }
}

int StreamPipe::WriteError() const
{
    std::lock_guard lock(m_mutex);
    return m_writeError;
}

bool StreamPipe::Finish()
{
    if (m_threaded) {
        std::unique_lock lock(m_mutex);
        m_writeDone.wait(lock, [&] { return m_written == m_queued; });
    }
    Stop();
    if (m_prefix != nullptr) {
        // No batch had bytes to write behind it.
        WriteOut(Batch{}, 0);
    }
    return WriteError() == 0;
}

void StreamPipe::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_readDone.notify_all();
    m_queuedMore.notify_all();
    m_writeDone.notify_all();
    if (m_reader.joinable()) {
        m_reader.join();
    }
    if (m_writer.joinable()) {
        m_writer.join();
    }
    m_threaded = false;
}

} // namespace tessaro::engine
