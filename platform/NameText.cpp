/*
 * Overwrites control bytes in place, so the name keeps its length in bytes.
 */
#include "NameText.h"

namespace tessaro::platform {

void ReplaceControlCharacters(std::string& name)
{
    for (char& c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            c = '_';
        }
    }
}

} // namespace tessaro::platform
