// Key material from each input method, and the key check value.
#include "engine/KeyMaterial.h"
#include "TestHex.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tessaro::engine;
using tessaro::test::FromHex;
using tessaro::test::ToHex;

namespace {

KeyMaterial Make(int method, std::string_view text, const std::filesystem::path& file = {})
{
    KeyMaterial key{};
    EXPECT_EQ(MakeKeyMaterial(method, text, file, key), 0) << "method " << method;
    return key;
}

struct TextCase
{
    const char* name;
    int method;
    std::string text;
    const char* expectedHex;
};

// Direct and hexadecimal readings are plain byte rules; the values follow from
// the rules alone.
const TextCase kTextCases[] = {
    {"DirectShort", 1, "ab", "61620000000000000000000000000000"},
    {"DirectCutAt16", 1, "0123456789abcdefXYZ", "30313233343536373839616263646566"},
    {"HexSingleByteGivesZeros", 2, "x", "00000000000000000000000000000000"},
    {"HexFirstByteSkipped", 2, "A0102", "01020000000000000000000000000000"},
    {"HexOddDigitPairsWithZero", 2, "xA", "A0000000000000000000000000000000"},
    {"HexLowerAndUpperAgree", 2, "xaBcD", "ABCD0000000000000000000000000000"},
    {"HexLeadingSpaceSkipped", 2, "x 5", "05000000000000000000000000000000"},
    {"HexMinusNegates", 2, "x-1", "FF000000000000000000000000000000"},
    {"HexPlusSign", 2, "x+F", "0F000000000000000000000000000000"},
    {"HexNonDigitGivesZero", 2, "xZ1", "00000000000000000000000000000000"},
    {"HexDigitsStopAtNonDigit", 2, "x1Z", "01000000000000000000000000000000"},
    // 32 bytes: 31 digits come from the text, the last pairs with "0".
    {"HexFullField", 2, "_0123456789ABCDEFFEDCBA987654321", "0123456789ABCDEFFEDCBA9876543210"},
};

class TextMethodTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextMethodTest, GivesExpectedBytes)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(ToHex(Make(c.method, c.text, "/nonexistent/ignored")), c.expectedHex);
}

INSTANTIATE_TEST_SUITE_P(Methods, TextMethodTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NormalTextMethod, SpacesAndTextsBeyond16BytesDoNotCount)
{
    EXPECT_EQ(Make(0, "secret"), Make(0, "secret    "));
    EXPECT_EQ(Make(0, "0123456789abcdefTAIL"), Make(0, "0123456789abcdefOTHER"));
    EXPECT_NE(Make(0, "secret"), Make(0, "secreT"));
    // Bytes 0 to 7 depend on the first 8 bytes of the text alone.
    const auto a = Make(0, "12345678aaaa"), b = Make(0, "12345678bbbb");
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 8, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 8, a.end(), b.begin() + 8));
}

class KeyFileTest : public ::testing::Test
{
protected:
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return m_dir.Write(name, bytes);
    }
    tessaro::test::TempDir m_dir;
};

TEST_F(KeyFileTest, SumsFollowTheByteRule)
{
    EXPECT_EQ(ToHex(Make(3, "", Write("empty", {}))), std::string(32, '0'));

    std::vector<uint8_t> sixteen;
    for (int i = 0; i < 16; ++i) {
        sixteen.push_back(uint8_t(0x10 * i + 3));
    }
    const KeyMaterial key = Make(3, "ignored text", Write("sixteen", sixteen));
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(key[j], uint8_t(sixteen[j] + sixteen[j + 8])) << j;
        EXPECT_EQ(key[8 + j], uint8_t(sixteen[j] - sixteen[j + 8])) << j;
    }

    const KeyMaterial equal = Make(3, "", Write("equal", std::vector<uint8_t>(48, 0x5A)));
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(equal[j], uint8_t(6 * 0x5A)) << j;
        EXPECT_EQ(equal[8 + j], 0) << j;
    }
}

TEST_F(KeyFileTest, UnusableFilesGiveTwoAndLeaveTheKeyUntouched)
{
    const std::filesystem::path cases[] = {"", m_dir / "missing", m_dir.path() /* read error */};
    KeyMaterial untouched;
    untouched.fill(0xEE);
    for (const auto& path : cases) {
        KeyMaterial key = untouched;
        EXPECT_EQ(MakeKeyMaterial(3, "text", path, key), kKeyFileUnusable) << path;
        EXPECT_EQ(key, untouched);
    }
}

TEST(KeyMaterialTest, EmptyTextAndInvalidMethod)
{
    for (int method : {0, 1, 2}) {
        KeyMaterial key{};
        key[0] = 0x77;
        EXPECT_EQ(MakeKeyMaterial(method, "", "/etc/hostname", key), kKeyTextEmpty);
        EXPECT_EQ(key[0], 0x77);
    }
    for (int method : {-1, 4, 99}) {
        KeyMaterial key{};
        key[0] = 0x77;
        EXPECT_EQ(MakeKeyMaterial(method, "text", "/etc/hostname", key), kKeyMethodInvalid);
        EXPECT_EQ(key[0], 0x77);
    }
}

TEST(KeyCheckTest, DependsOnFirstEightBytesOnly)
{
    KeyMaterial a{}, b{};
    for (int i = 0; i < 16; ++i) {
        a[i] = uint8_t(i * 7);
        b[i] = uint8_t(i < 8 ? i * 7 : 0xFF - i);
    }
    KeyCheck ca, cb, cc;
    MakeKeyCheck(a, ca);
    MakeKeyCheck(b, cb);
    EXPECT_EQ(ca, cb);
    b[3] ^= 1;
    MakeKeyCheck(b, cc);
    EXPECT_NE(ca, cc);
}

} // namespace
