#include "LhaHeader.h"

#include "Crc16.h"
#include "base/ByteOrder.h"

namespace tessaro::unlha {
namespace {

void PutLe16(std::vector<uint8_t>& out, size_t at, unsigned v)
{
    base::WriteLe16(out.data() + at, static_cast<uint16_t>(v));
}

void PutLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    base::WriteLe32(out.data() + at, v);
}

constexpr uint8_t kExtCommon = 0x00;
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kAttributeArchive = 0x20;

} // namespace

std::vector<uint8_t> EncodeLevel2Header(const MemberHeader& h)
{
    // Fixed part (24 bytes), then each extended header preceded by its size;
    // a size counts the size field itself, the type byte and the data. A zero
    // size ends the chain.
    const size_t nameExt = 3 + h.name.size();
    size_t total = 24 + 5 + nameExt + 2;
    // A header whose length has a zero low byte would read as the end mark
    // of the archive; one byte of padding avoids that.
    const bool pad = (total & 0xFF) == 0;
    if (pad) {
        ++total;
    }

    std::vector<uint8_t> out(total, 0);
    PutLe16(out, 0, static_cast<unsigned>(total));
    for (int i = 0; i < 5; ++i) {
        out[2 + i] = static_cast<uint8_t>(h.method[i]);
    }
    PutLe32(out, 7, h.compressedSize);
    PutLe32(out, 11, h.originalSize);
    PutLe32(out, 15, h.modified);
    out[19] = kAttributeArchive;
    out[20] = 2; // header level
    PutLe16(out, 21, h.dataCrc);
    out[23] = h.osId;

    size_t at = 24;
    PutLe16(out, at, 5);
    out[at + 2] = kExtCommon;
    const size_t headerCrcAt = at + 3; // filled in last, over the whole header
    at += 5;
    PutLe16(out, at, static_cast<unsigned>(nameExt));
    out[at + 2] = kExtFileName;
    std::copy(h.name.begin(), h.name.end(), out.begin() + static_cast<ptrdiff_t>(at + 3));
    at += nameExt;
    PutLe16(out, at, 0);

    PutLe16(out, headerCrcAt, ComputeCrc16(out.data(), out.size()));
    return out;
}

} // namespace tessaro::unlha
