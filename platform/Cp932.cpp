#include "Cp932.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string.h>

namespace tessaro::platform {
namespace {

// An iconv conversion descriptor, one per thread and direction (iconv_t is
// not safe to share between threads): a run converts the name of every file
// it writes, and opening a descriptor costs more than converting a name.
class Converter final
{
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts `in`; an unconvertible or invalid input unit is replaced by "_"
    // in the output and skipped (`skip` returns its length in input bytes).
    // The texts include key texts: the result is given its room at once, so no
    // outgrown copy of it is ever freed, and the stack buffer is cleared.
    template <typename SkipFn> std::string convert(std::string_view in, bool* lossless, SkipFn skip)
    {
        std::string out;
        out.reserve(3 * in.size());
        if (lossless) {
            *lossless = true;
        }
        if (!valid()) {
            // No converter: keep ASCII, replace the rest.
            for (char c : in) {
                const bool ascii = static_cast<unsigned char>(c) < 0x80;
                out.push_back(ascii ? c : '_');
                if (!ascii && lossless) {
                    *lossless = false;
                }
            }
            return out;
        }
        // From the initial shift state, whatever an earlier call left.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buffer[256];
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (rc != static_cast<size_t>(-1)) {
                continue;
            }
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL: replace one input unit and go on.
            const size_t n = std::min(srcLeft, std::max<size_t>(1, skip(src, srcLeft)));
            src += n;
            srcLeft -= n;
            out.push_back('_');
            if (lossless) {
                *lossless = false;
            }
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        explicit_bzero(buffer, sizeof buffer);
        return out;
    }

private:
    iconv_t m_cd;
};

// Length of the UTF-8 sequence that starts at `p` (1 for a stray byte).
size_t Utf8UnitLength(const char* p, size_t left)
{
    const auto b = static_cast<unsigned char>(p[0]);
    size_t n = 1;
    if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
    } else if (b >= 0xE0) {
        n = 3;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    }
    if (n > left) {
        return 1;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return n;
}

// Length of the CP932 unit that starts at `p`: a lead byte followed by a
// trail byte counts as one unit, so a bad pair becomes a single "_".
size_t Cp932UnitLength(const char* p, size_t left)
{
    const auto b = static_cast<unsigned char>(p[0]);
    if (IsCp932LeadByte(b) && left >= 2) {
        const auto t = static_cast<unsigned char>(p[1]);
        if (t >= 0x40 && t <= 0xFC && t != 0x7F) {
            return 2;
        }
    }
    return 1;
}

// ASCII is the same bytes in both encodings (CP932 keeps 0x5C and 0x7E as
// the backslash and the tilde).
bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string Utf8ToCp932(std::string_view utf8, bool* lossless)
{
    if (IsAscii(utf8)) {
        if (lossless) {
            *lossless = true;
        }
        return std::string(utf8);
    }
    thread_local Converter conv("CP932", "UTF-8");
    return conv.convert(utf8, lossless, Utf8UnitLength);
}

std::string Cp932ToUtf8(std::string_view cp932)
{
    if (IsAscii(cp932)) {
        return std::string(cp932);
    }
    thread_local Converter conv("UTF-8", "CP932");
    return conv.convert(cp932, nullptr, Cp932UnitLength);
}

bool IsCp932Representable(std::string_view utf8)
{
    bool lossless = true;
    Utf8ToCp932(utf8, &lossless);
    return lossless;
}

} // namespace tessaro::platform
