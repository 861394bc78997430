// The check of an archive held in memory (UnlhaTestMemory): every member's
// length and CRC, hostile and cut archives refused, nothing read past the
// bytes given.
#include "tests/unlha/UnlhaTestSupport.h"

#include <gtest/gtest.h>

using namespace tessaro::test;

namespace {

using TestMemoryFn = int (*)(void*, const void*, unsigned long long, char*, unsigned long,
                             int (*)(void*), void*);

TestMemoryFn LoadTestMemory()
{
    void* handle = ::dlopen(TESSARO_UNLHA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? reinterpret_cast<TestMemoryFn>(::dlsym(handle, "UnlhaTestMemory"))
                             : nullptr;
}

// The result of checking `archive`, its message in `message`. The bytes are
// copied to a buffer of exactly their size, so a read beyond them shows
// under the address sanitizer.
int Check(const std::vector<uint8_t>& archive, std::string* message = nullptr,
          int (*cancelled)(void*) = nullptr)
{
    const TestMemoryFn fn = LoadTestMemory();
    if (fn == nullptr) {
        return -1;
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[archive.size() + (archive.empty() ? 1 : 0)]);
    std::copy(archive.begin(), archive.end(), exact.get());
    char text[512] = {};
    const int rc = fn(nullptr, exact.get(), archive.size(), text, sizeof text, cancelled, nullptr);
    if (message) {
        *message = text;
    }
    return rc;
}

std::vector<uint8_t> Compressed(const TempDir& dir, size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += "entry " + std::to_string(i * 7919 % 1000) + " of the ledger\n";
    }
    text.resize(size);
    const auto source = dir.Write("ledger.txt", Bytes(text));
    const auto archive = dir / "ledger.lzh";
    if (CallUnlha(CompressLine(dir.path(), archive, source)) != 0) {
        return {};
    }
    return ReadAll(archive);
}

TEST(UnlhaTestMemory, SoundArchivesPassAndDamagedOnesFail)
{
    TempDir dir;
    const auto archive = Compressed(dir, 600000);
    ASSERT_FALSE(archive.empty());
    std::string message;
    EXPECT_EQ(Check(archive, &message), 0) << message;

    const auto two = BuildArchive({Member("a.txt", "alpha"), Member("b.txt", "beta")});
    EXPECT_EQ(Check(two, &message), 0) << message;

    const auto badCrc = BuildArchive({Member("a.txt", "alpha"), Member("b.txt", "beta").Crc(1)});
    EXPECT_EQ(Check(badCrc, &message), 6);
    EXPECT_NE(message.find("CRC error"), std::string::npos) << message;

    auto flipped = archive;
    flipped[flipped.size() / 2] ^= 0x10; // inside the compressed data
    EXPECT_EQ(Check(flipped, &message), 6) << message;

    EXPECT_EQ(Check({}, &message), 6);
    EXPECT_EQ(Check(BuildArchive({}), &message), 6) << "no members";
    // Refused as an expansion refuses them.
    EXPECT_EQ(Check(BuildArchive({Member("../up.txt", "x")}), &message), 6);
}

// Every cut of an archive fails, and no cut makes the check read past the
// bytes it was given.
TEST(UnlhaTestMemory, EveryCutArchiveFails)
{
    TempDir dir;
    const auto archive = Compressed(dir, 40000);
    ASSERT_FALSE(archive.empty());
    const size_t last = archive.size() - 1; // without the end mark it is still whole
    for (size_t n = 0; n < last; n += (n < 200 ? 1 : 97)) {
        const std::vector<uint8_t> cut(archive.begin(), archive.begin() + long(n));
        std::string message;
        EXPECT_NE(Check(cut, &message), 0) << "cut at " << n;
    }
}

TEST(UnlhaTestMemory, StopsWhenTold)
{
    TempDir dir;
    const auto archive = Compressed(dir, 2 << 20);
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(Check(archive, nullptr, [](void*) { return 1; }), 5);
}

} // namespace
