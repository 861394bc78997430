#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::unlha {

// What a level-2 member header of this archiver records.
struct MemberHeader
{
    char method[6] = "-lh5-";
    uint32_t compressedSize = 0;
    uint32_t originalSize = 0;
    uint32_t modified = 0; // seconds since 1970-01-01 UTC
    uint16_t dataCrc = 0;
    uint8_t osId = 'M';
    std::string name; // CP932 bytes, without a directory
};

// The bytes of a level-2 header: the fixed part, then the extended headers
// "common" (with the CRC-16 of the whole header) and "file name". The length
// only depends on the name, so a header written before the data can be
// rewritten in place once the sizes and the CRC are known.
std::vector<uint8_t> EncodeLevel2Header(const MemberHeader& header);

} // namespace tessaro::unlha
