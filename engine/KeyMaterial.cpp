#include "KeyMaterial.h"

#include "Feal.h"
#include "FrozenValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string.h>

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

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int KeyFromFile(const std::filesystem::path& keyFile, KeyMaterial& out)
{
    if (keyFile.empty()) {
        return kKeyFileUnusable;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(keyFile.c_str(), "rb"));
    if (!file) {
        return kKeyFileUnusable;
    }
    // Read straight into our own buffer, which is cleared, never through the
    // stream's, which would be freed with the bytes in it.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    KeyMaterial key{};
    uint8_t buffer[16384];
    uint64_t position = 0;
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        for (size_t i = 0; i < n; ++i, ++position) {
            const uint8_t c = buffer[i];
            const size_t j = position % 8;
            key[j] = uint8_t(key[j] + c);
            if (position % 16 < 8) {
                key[8 + j] = uint8_t(key[8 + j] + c);
            } else {
                key[8 + j] = uint8_t(key[8 + j] - c);
            }
        }
        if (n < sizeof buffer) {
            break;
        }
    }
    // The key file's bytes and the sums are the key: no copy stays behind.
    explicit_bzero(buffer, sizeof buffer);
    const bool failed = std::ferror(file.get()) != 0;
    if (!failed) {
        out = key;
    }
    explicit_bzero(key.data(), key.size());
    return failed ? kKeyFileUnusable : kKeyMaterialOk;
}

} // namespace

int MakeKeyMaterial(int method, std::string_view keyText, const std::filesystem::path& keyFile,
                    KeyMaterial& out)
{
    if (method < 0 || method > 3) {
        return kKeyMethodInvalid;
    }
    if (method == int(KeyInputMethod::KeyFile)) {
        return KeyFromFile(keyFile, out);
    }
    if (keyText.empty()) {
        return kKeyTextEmpty;
    }
    KeyMaterial key{};
    switch (KeyInputMethod(method)) {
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
    return kKeyMaterialOk;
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
