#include "KeyMaterial.h"

#include "Feal.h"
#include "FrozenValues.h"
#include "base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::engine {
namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a two-character field read as a base-16 number: leading white
// space skipped, an optional sign, then as many hexadecimal digits as follow.
uint8_t ParseHexPair(const char* p)
{
    const char* end = p + 2;
    while (p < end && IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int value = 0;
    while (p < end && HexDigit(*p) >= 0) {
        value = value * 16 + HexDigit(*p);
        ++p;
    }
    return uint8_t(negative ? -value : value);
}

// Reads the key file into `out`. The file is opened without blocking (a FIFO
// without a writer would wait for one) and read only when it is a regular
// file: a device or FIFO may never end.
KeyMaterialResult KeyFromFile(const std::filesystem::path& keyFile, KeyMaterial& out,
                              KeyFileRead& read)
{
    auto refuse = [&read](KeyFileProblem problem, int error = 0) {
        read.problem = problem;
        read.error = error;
        return problem == KeyFileProblem::Cancelled ? KeyMaterialResult::FileCancelled
                                                    : KeyMaterialResult::FileUnusable;
    };
    if (keyFile.empty()) {
        return refuse(KeyFileProblem::NoName);
    }
    const base::UniqueFd fd(::open(keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        return refuse(KeyFileProblem::CannotOpen, errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        return refuse(KeyFileProblem::ReadFailed, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse(KeyFileProblem::NotRegularFile);
    }
    const auto size = uint64_t(st.st_size);
    if (size > kKeyFileMaxBytes) {
        return refuse(KeyFileProblem::TooLarge);
    }
    KeyMaterial key{};
    uint8_t buffer[1 << 16];
    // The key file's bytes and the sums are the key: no copy stays behind,
    // however the read ends.
    struct Clear
    {
        KeyMaterial& key;
        uint8_t* buffer;
        size_t size;
        ~Clear()
        {
            explicit_bzero(key.data(), key.size());
            explicit_bzero(buffer, size);
        }
    } clear{key, buffer, sizeof buffer};
    constexpr uint64_t kReportEvery = 1 << 20;
    uint64_t position = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return refuse(KeyFileProblem::ReadFailed, errno);
        }
        if (n == 0) {
            break;
        }
        // A file that grows while it is read (or one of the kernel's, whose
        // size says 0) still stops at the bound.
        if (position + uint64_t(n) > kKeyFileMaxBytes) {
            return refuse(KeyFileProblem::TooLarge);
        }
        for (ssize_t i = 0; i < n; ++i, ++position) {
            const uint8_t c = buffer[i];
            const size_t j = position % 8;
            key[j] = uint8_t(key[j] + c);
            if (position % 16 < 8) {
                key[8 + j] = uint8_t(key[8 + j] + c);
            } else {
                key[8 + j] = uint8_t(key[8 + j] - c);
            }
        }
        if (read.goOn && position / kReportEvery != (position - uint64_t(n)) / kReportEvery &&
            !read.goOn(position, size)) {
            return refuse(KeyFileProblem::Cancelled);
        }
    }
    if (position == 0) {
        return refuse(KeyFileProblem::Empty);
    }
    if (read.goOn && !read.goOn(position, std::max(size, position))) {
        return refuse(KeyFileProblem::Cancelled);
    }
    out = key;
    return KeyMaterialResult::Ok;
}

} // namespace

KeyMaterialResult MakeKeyMaterial(KeyInputMethod method, std::string_view keyText,
                                  const std::filesystem::path& keyFile, KeyMaterial& out,
                                  KeyFileRead* read)
{
    if (int(method) < 0 || int(method) > 3) {
        return KeyMaterialResult::MethodInvalid;
    }
    if (method == KeyInputMethod::KeyFile) {
        KeyFileRead local;
        return KeyFromFile(keyFile, out, read ? *read : local);
    }
    if (keyText.empty()) {
        return KeyMaterialResult::TextEmpty;
    }
    KeyMaterial key{};
    switch (method) {
    case KeyInputMethod::NormalText: {
        // The text completed (or cut) to 16 bytes with spaces, then two FEAL-8
        // blocks under the fixed schedule in its stored form.
        key.fill(' ');
        std::memcpy(key.data(), keyText.data(), std::min<size_t>(keyText.size(), 16));
        FealSchedule schedule;
        std::copy(frozen::kTextKeySchedule.begin(), frozen::kTextKeySchedule.end(),
                  schedule.bytes.begin());
        FealBlocks(8, key.data(), 2, schedule);
        break;
    }
    case KeyInputMethod::DirectText:
        std::memcpy(key.data(), keyText.data(), std::min<size_t>(keyText.size(), 16));
        break;
    case KeyInputMethod::HexText: {
        // The text from its second byte on, over a string of 32 "0" digits.
        char digits[32];
        std::memset(digits, '0', sizeof digits);
        const std::string_view rest = keyText.substr(1);
        std::memcpy(digits, rest.data(), std::min<size_t>(rest.size(), sizeof digits));
        for (int i = 0; i < 16; ++i) {
            key[i] = ParseHexPair(digits + 2 * i);
        }
        break;
    }
    case KeyInputMethod::KeyFile:
        break;
    }
    out = key;
    explicit_bzero(key.data(), key.size());
    return KeyMaterialResult::Ok;
}

size_t KeyTextBytesUsed(KeyInputMethod method, bool idea)
{
    const size_t keyBytes = idea ? 16 : 8;
    switch (method) {
    case KeyInputMethod::NormalText:
    case KeyInputMethod::DirectText:
        return keyBytes;
    case KeyInputMethod::HexText:
        // Two digits per key byte, after the first byte of the text, which
        // is never read; the field holds 32 bytes.
        return std::min<size_t>(1 + 2 * keyBytes, 32);
    case KeyInputMethod::KeyFile:
    default:
        return 0;
    }
}

void MakeKeyCheck(const KeyMaterial& key, KeyCheck& out)
{
    FealSchedule schedule;
    FealKeySchedule(64, 0, key.data(), schedule);
    std::array<uint8_t, 8> block = frozen::kKeyCheckBlock;
    FealBlock(64, block.data(), schedule);
    out = {block[0], block[1]};
    explicit_bzero(&schedule, sizeof schedule);
    explicit_bzero(block.data(), block.size());
}

} // namespace tessaro::engine
