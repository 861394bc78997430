/*
 * Computes the checksum through tables built at compile time. Update takes four bytes a step and
 * the last one to three singly, and keeps its state in m_value, so data may arrive in pieces of
 * any size with the same result.
 */
#include "Crc16.h"

#include <array>

namespace tessaro::unlha {
namespace {

// Four tables, so that four bytes are folded in per step ("slicing by 4").
using Tables = std::array<std::array<uint16_t, 256>, 4>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        }
        t[0][i] = static_cast<uint16_t>(crc);
    }
    for (unsigned i = 0; i < 256; ++i) {
        for (int k = 1; k < 4; ++k) {
            const uint16_t prev = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

} // namespace

void Crc16::Update(const uint8_t* data, size_t size)
{
    unsigned crc = m_value;
    while (size >= 4) {
        crc ^= static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8);
        // The 16-bit state overlaps only the first two bytes. The first has three bytes after it
        // and so uses table 3; the last has none and uses table 0.
        crc = kTables[3][crc & 0xFF] ^ kTables[2][crc >> 8] ^ kTables[1][data[2]] ^
              kTables[0][data[3]];
        data += 4;
        size -= 4;
    }
    while (size-- > 0) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *data++) & 0xFF];
    }
    m_value = static_cast<uint16_t>(crc);
}

uint16_t ComputeCrc16(const uint8_t* data, size_t size)
{
    Crc16 crc;
    crc.Update(data, size);
    return crc.Value();
}

} // namespace tessaro::unlha
