#pragma once

// The archive as the LHA reader library sees it, from a descriptor or from
// memory, and one pass of that library over it.

#include <lhasa.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessaro::unlha {

// Reads go through a buffer at an offset of our own, so that we know where
// each member's data begins. The library reads in small pieces; each of them
// would otherwise be a system call.
struct ArchiveStream
{
    int fd = -1;
    const uint8_t* memory = nullptr; // the archive itself when it is held in memory
    uint64_t size = 0;
    uint64_t offset = 0;
    bool ioError = false;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t{1} << 16);
    uint64_t bufferStart = 0;
    size_t bufferLength = 0;

    // Makes the buffer hold the bytes at `offset`; false at the end or on error.
    bool Fill();
};

// One pass of the reader library over the archive.
class Reader
{
public:
    Reader(int fd, uint64_t size, const uint8_t* memory);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool valid() const { return m_reader != nullptr; }
    LHAReader* get() const { return m_reader; }
    const ArchiveStream& stream() const { return m_stream; }

private:
    ArchiveStream m_stream;
    LHAInputStream* m_input = nullptr;
    LHAReader* m_reader = nullptr;
};

} // namespace tessaro::unlha
