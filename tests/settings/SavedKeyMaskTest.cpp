// The mask of the saved key: FEAL-64 in output feedback, one byte of each
// encrypted state, from the masking key text and the frozen initial block.
// The golden bytes pin saved settings: never "fix" them by changing them.
#include "settings/SavedKey.h"

#include "engine/Feal.h"
#include "engine/FrozenValues.h"
#include "platform/Cp932.h"
#include "tests/engine/TestHex.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tessaro::settings;
using tessaro::test::ToHex;

namespace {

// The keystream as the rule states it, step by step with the block routine:
// the register starts at the initial block and each step encrypts it again.
std::string RuleKeystream(std::string_view maskingKeyText, size_t n)
{
    uint8_t key[8] = {};
    for (size_t i = 0; i < 8 && i < maskingKeyText.size(); ++i) {
        key[i] = uint8_t(maskingKeyText[i]);
    }
    tessaro::engine::FealSchedule schedule;
    tessaro::engine::FealKeySchedule(64, 0, key, schedule);
    std::array<uint8_t, 8> r = tessaro::engine::frozen::kSavedKeyInitialBlock;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        tessaro::engine::FealBlock(64, r.data(), schedule);
        out.push_back(char(r[0]));
    }
    return out;
}

std::string Hex(const std::string& bytes)
{
    return ToHex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(SavedKeyMask, GoldenBytesOfTheDefaultMaskingKey)
{
    // Sixteen zero bytes masked give the keystream itself.
    const std::string stream = MaskSavedKey(std::string(16, '\0'), kDefaultMaskingKeyText);
    EXPECT_EQ(Hex(stream), "ED53F425D73D578EA42DF03407D1FEBB");
    EXPECT_EQ(Hex(MaskSavedKey("/home/a/key.bin", kDefaultMaskingKeyText)),
              "C23B9B48B21236A1CF48891A65B890");
}

TEST(SavedKeyMask, IsTheOutputFeedbackOfTheRule)
{
    for (const std::string_view text : {kDefaultMaskingKeyText, std::string_view("another!")}) {
        const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
        const std::string stream = RuleKeystream(text, data.size());
        std::string expected = data;
        for (size_t i = 0; i < data.size(); ++i) {
            expected[i] = char(data[i] ^ stream[i]);
        }
        EXPECT_EQ(Hex(MaskSavedKey(data, text)), Hex(expected)) << text;
    }
}

TEST(SavedKeyMask, MaskingTwiceGivesBackTheBytes)
{
    std::string data;
    for (int i = 0; i < 300; ++i) {
        data.push_back(char(i * 37 + 11));
    }
    const std::string masked = MaskSavedKey(data, kDefaultMaskingKeyText);
    EXPECT_NE(masked, data);
    EXPECT_EQ(MaskSavedKey(masked, kDefaultMaskingKeyText), data);
    EXPECT_EQ(MaskSavedKey("", kDefaultMaskingKeyText), "");
}

TEST(SavedKeyMask, SameLeadingBytesMaskAlike)
{
    const std::string shorter = MaskSavedKey("/data/keys/b", kDefaultMaskingKeyText);
    const std::string longer = MaskSavedKey("/data/keys/another.key", kDefaultMaskingKeyText);
    ASSERT_EQ(shorter.size(), 12u);
    EXPECT_EQ(longer.substr(0, 11), shorter.substr(0, 11));
    EXPECT_NE(longer[11], shorter[11]);
}

TEST(SavedKeyMask, OnlyTheFirstEightBytesOfTheMaskingKeyCount)
{
    const std::string data = "key text";
    EXPECT_EQ(MaskSavedKey(data, "_Qorvet^ and more"), MaskSavedKey(data, kDefaultMaskingKeyText));
    EXPECT_NE(MaskSavedKey(data, "_Qorvet!"), MaskSavedKey(data, kDefaultMaskingKeyText));
    // A shorter text is filled up with zero bytes.
    EXPECT_EQ(MaskSavedKey(data, "abc"), MaskSavedKey(data, std::string("abc\0\0\0\0\0", 8)));
    EXPECT_NE(MaskSavedKey(data, "abc"), MaskSavedKey(data, "abc     "));
}

TEST(SavedKeyMask, DoubleByteCharactersCountTwo)
{
    const std::string cp932 = tessaro::platform::Utf8ToCp932("鍵ﾌｧｲﾙ名");
    // 鍵 and 名 take two bytes, the half-width katakana one each.
    ASSERT_EQ(cp932.size(), 8u);
    const std::string masked = MaskSavedKey(cp932, kDefaultMaskingKeyText);
    EXPECT_EQ(masked.size(), 8u);
    const std::string stream = MaskSavedKey(std::string(8, '\0'), kDefaultMaskingKeyText);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(uint8_t(masked[i]), uint8_t(cp932[i] ^ stream[i])) << i;
    }
}

TEST(SavedKeyMask, MaskingKeyTextFromTheEnvironment)
{
    const char* old = std::getenv(kMaskingKeyVariable);
    const std::string saved = old ? old : "";
    ::unsetenv(kMaskingKeyVariable);
    EXPECT_EQ(MaskingKeyTextFromEnvironment(), kDefaultMaskingKeyText);
    ::setenv(kMaskingKeyVariable, "", 1);
    EXPECT_EQ(MaskingKeyTextFromEnvironment(), kDefaultMaskingKeyText);
    ::setenv(kMaskingKeyVariable, "鍵abcdefg", 1);
    EXPECT_EQ(MaskingKeyTextFromEnvironment(), tessaro::platform::Utf8ToCp932("鍵abcdefg"));
    if (old) {
        ::setenv(kMaskingKeyVariable, saved.c_str(), 1);
    } else {
        ::unsetenv(kMaskingKeyVariable);
    }
}

} // namespace
