#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro::unlha {

// CRC-16 of LHA archives (polynomial x^16 + x^15 + x^2 + 1, bits taken
// least significant first, initial value 0, no final inversion). The same
// checksum covers a member's data and, in level-2 headers, the header itself.
class Crc16 final
{
public:
    void Update(const uint8_t* data, size_t size);
    uint16_t Value() const { return m_value; }

private:
    uint16_t m_value = 0;
};

uint16_t ComputeCrc16(const uint8_t* data, size_t size);

} // namespace tessaro::unlha
