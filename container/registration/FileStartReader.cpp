#include "FileStartReader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <liburing.h>

namespace tessaro::container {
namespace {

// Files in one submission: three operations each (open, read, close), each
// file in a registered descriptor slot of its own.
constexpr unsigned kBatchFiles = 64;
constexpr unsigned kRingEntries = 256;
static_assert(3 * kBatchFiles <= kRingEntries);

// The flags of the open, as ReadFileStart opens the file: no terminal taken
// over, and no wait on a FIFO that took a file's place.
constexpr int kOpenFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK;

std::atomic<bool> g_batchingAllowed{true};

// The user data of an operation: the file's slot and which operation.
enum Operation : uint64_t
{
    kOpen = 0,
    kRead = 1,
    kClose = 2,
};
uint64_t UserData(unsigned slot, Operation op)
{
    return uint64_t(slot) * 4 + op;
}

// Errors by which io_uring refuses an operation itself rather than reports
// on the file: the kernel lacks it, or a sandbox forbids it.
bool Refused(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
           error == EBADF;
}

} // namespace

struct FileStartReader::Ring
{
    io_uring ring{};
    std::array<std::array<char, sizeof(FileStart::bytes)>, kBatchFiles> buffers{};
};

void FileStartReader::SetBatchingAllowed(bool allowed)
{
    g_batchingAllowed = allowed;
}

FileStartReader::FileStartReader()
{
    if (!g_batchingAllowed) {
        return;
    }
    auto ring = std::make_unique<Ring>();
    // Submission goes on past a failing operation (its error comes as its
    // completion); the ring is used by the thread that made it alone, and
    // its completions are taken when that thread waits for them. A kernel
    // without these (before 6.1) reads one call at a time.
    const unsigned flags =
        IORING_SETUP_SUBMIT_ALL | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    if (io_uring_queue_init(kRingEntries, &ring->ring, flags) < 0) {
        return;
    }
    if (io_uring_register_files_sparse(&ring->ring, kBatchFiles) < 0) {
        io_uring_queue_exit(&ring->ring);
        return;
    }
    m_ring = std::move(ring);
}

FileStartReader::~FileStartReader()
{
    if (m_ring) {
        io_uring_queue_exit(&m_ring->ring);
    }
}

void FileStartReader::GiveUp()
{
    // Called with no operation in flight: the ring and its buffers can go.
    io_uring_queue_exit(&m_ring->ring);
    m_ring.reset();
}

void FileStartReader::Read(int directoryFd, const std::vector<const char*>& names, size_t size,
                           std::vector<FileStart>& starts)
{
    size = std::min(size, sizeof(FileStart::bytes));
    starts.assign(names.size(), FileStart{});
    size_t done = 0;
    while (m_ring && done < names.size()) {
        const size_t count = std::min<size_t>(kBatchFiles, names.size() - done);
        if (!ReadBatch(directoryFd, names.data() + done, count, size, starts.data() + done)) {
            break;
        }
        done += count;
    }
    for (; done < names.size(); ++done) {
        ReadFileStart(directoryFd, names[done], size, starts[done]);
    }
}

bool FileStartReader::ReadBatch(int directoryFd, const char* const* names, size_t count,
                                size_t size, FileStart* starts)
{
    io_uring* ring = &m_ring->ring;
    // Per file: open into its slot, read from the slot, close the slot. The
    // read follows a successful open only; the close follows the read
    // whatever the read did, so no slot stays taken.
    for (unsigned slot = 0; slot < count; ++slot) {
        io_uring_sqe* open = io_uring_get_sqe(ring);
        io_uring_sqe* read = io_uring_get_sqe(ring);
        io_uring_sqe* close = io_uring_get_sqe(ring);
        io_uring_prep_openat_direct(open, directoryFd, names[slot], kOpenFlags, 0, slot);
        open->flags |= IOSQE_IO_LINK;
        io_uring_sqe_set_data64(open, UserData(slot, kOpen));
        io_uring_prep_read(read, int(slot), m_ring->buffers[slot].data(), unsigned(size), 0);
        read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
        io_uring_sqe_set_data64(read, UserData(slot, kRead));
        io_uring_prep_close_direct(close, slot);
        io_uring_sqe_set_data64(close, UserData(slot, kClose));
    }
    const unsigned queued = unsigned(3 * count);
    const int submitted = io_uring_submit_and_wait(ring, queued);
    const unsigned inFlight = queued - io_uring_sq_ready(ring);
    if (submitted < 0 && submitted != -EINTR && inFlight == 0) {
        // The call itself is refused (a sandbox): nothing runs.
        GiveUp();
        return false;
    }

    int openResult[kBatchFiles], readResult[kBatchFiles];
    std::fill_n(openResult, count, -ECANCELED);
    std::fill_n(readResult, count, -ECANCELED);
    bool refused = inFlight < queued;
    for (unsigned reaped = 0; reaped < inFlight;) {
        io_uring_cqe* cqe = nullptr;
        const int waited = io_uring_wait_cqe(ring, &cqe);
        if (waited == -EINTR) {
            continue;
        }
        if (waited < 0) {
            // Operations may still write into the buffers: the ring and its
            // buffers are left alone for the rest of the process, and the
            // remaining files are read one call at a time.
            (void)m_ring.release();
            return false;
        }
        const uint64_t data = io_uring_cqe_get_data64(cqe);
        const unsigned slot = unsigned(data / 4);
        const int result = cqe->res;
        io_uring_cqe_seen(ring, cqe);
        ++reaped;
        if (slot >= count) {
            continue;
        }
        switch (Operation(data % 4)) {
        case kOpen:
            openResult[slot] = result;
            break;
        case kRead:
            readResult[slot] = result;
            break;
        case kClose:
            refused = refused || (result < 0 && openResult[slot] >= 0 && Refused(-result));
            break;
        }
    }

    for (unsigned slot = 0; slot < count; ++slot) {
        if (openResult[slot] >= 0 && readResult[slot] >= 0) {
            const size_t n = std::min(size_t(readResult[slot]), size);
            std::memcpy(starts[slot].bytes.data(), m_ring->buffers[slot].data(), n);
            starts[slot].length = uint8_t(n);
            continue;
        }
        // A file io_uring could not open or read is read again with plain
        // calls: they decide what the row shows, exactly as without io_uring.
        // When they open a file io_uring would not, io_uring refuses the
        // operation itself, and the files after it are read without it.
        const int error = openResult[slot] < 0 ? -openResult[slot] : -readResult[slot];
        const bool opened = ReadFileStart(directoryFd, names[slot], size, starts[slot]);
        refused = refused || (opened && Refused(error));
    }
    if (refused) {
        GiveUp();
    }
    return true;
}

} // namespace tessaro::container
