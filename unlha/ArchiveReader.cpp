/*
 * Feeds the LHA library from a descriptor or a block of memory through callbacks that share one
 * ArchiveStream. A read copies out of the stream's buffer and calls Fill whenever the offset has
 * left it; a skip only moves the offset. Reader ties the callbacks, the input stream and the
 * library's reader together and frees the last two in reverse order.
 */
#include "ArchiveReader.h"

#include "platform/FileIo.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tessaro::unlha {

bool ArchiveStream::Fill()
{
    if (offset >= bufferStart && offset < bufferStart + bufferLength) {
        return true;
    }
    bufferStart = offset;
    bufferLength = 0;
    if (memory != nullptr) {
        // StreamRead calls this only while the offset is below the size, so the subtraction cannot
        // wrap.
        bufferLength = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
        std::memcpy(buffer.data(), memory + offset, bufferLength);
        return bufferLength > 0;
    }
    const ssize_t n = platform::ReadFullAt(fd, buffer.data(), buffer.size(), int64_t(offset));
    if (n < 0) {
        ioError = true;
        return false;
    }
    bufferLength = static_cast<size_t>(n);
    return n > 0;
}

namespace {

int StreamRead(void* handle, void* buf, size_t length)
{
    auto* s = static_cast<ArchiveStream*>(handle);
    if (s->offset >= s->size) {
        return 0;
    }
    // INT_MAX is in the limit because the count goes back as an int, where -1 means an error.
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>({length, s->size - s->offset, INT_MAX}));
    size_t done = 0;
    while (done < want && s->Fill()) {
        const size_t at = static_cast<size_t>(s->offset - s->bufferStart);
        const size_t n = std::min(want - done, s->bufferLength - at);
        std::memcpy(static_cast<uint8_t*>(buf) + done, s->buffer.data() + at, n);
        done += n;
        s->offset += n;
    }
    if (s->ioError) {
        return -1;
    }
    return static_cast<int>(done);
}

int StreamSkip(void* handle, size_t bytes)
{
    // A skip past the end shows up in the next read, which finds the offset at or beyond the size
    // and returns 0.
    static_cast<ArchiveStream*>(handle)->offset += bytes;
    return 1;
}

void StreamClose(void*) {}

const LHAInputStreamType kStreamType = {StreamRead, StreamSkip, StreamClose};

} // namespace

Reader::Reader(int fd, uint64_t size, const uint8_t* memory)
{
    m_stream.fd = fd;
    m_stream.memory = memory;
    m_stream.size = size;
    m_input = lha_input_stream_new(&kStreamType, &m_stream);
    if (m_input != nullptr) {
        m_reader = lha_reader_new(m_input);
    }
    if (m_reader != nullptr) {
        lha_reader_set_dir_policy(m_reader, LHA_READER_DIR_PLAIN);
    }
}

Reader::~Reader()
{
    if (m_reader != nullptr) {
        lha_reader_free(m_reader);
    }
    if (m_input != nullptr) {
        lha_input_stream_free(m_input);
    }
}

} // namespace tessaro::unlha
