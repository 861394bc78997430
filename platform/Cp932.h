#pragma once

#include <string>
#include <string_view>

// Conversion between UTF-8 (the text of windows and of file names on disk) and
// code page 932 (Shift_JIS as Windows extends it), the byte form that key texts,
// stored file names and archive member names take.
namespace tessaro::platform {

// The CP932 bytes of a UTF-8 text. A character that code page 932 cannot hold,
// or a byte sequence that is not UTF-8, becomes "_". When `lossless` is given it
// is set to false if any such replacement happened.
std::string Utf8ToCp932(std::string_view utf8, bool* lossless = nullptr);

// The UTF-8 text of CP932 bytes. An invalid or incomplete sequence becomes "_".
std::string Cp932ToUtf8(std::string_view cp932);

// True when every character of the UTF-8 text has a CP932 form.
bool IsCp932Representable(std::string_view utf8);

// True when byte `b` opens a double-byte CP932 character.
constexpr bool IsCp932LeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

} // namespace tessaro::platform
