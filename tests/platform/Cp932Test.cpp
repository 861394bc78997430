// UTF-8 <-> code page 932 for key texts, stored names and archive members.
#include "platform/Cp932.h"

#include <gtest/gtest.h>

using namespace tessaro::platform;

namespace {

struct Case
{
    const char* name;
    std::string utf8;
    std::string cp932;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const Case kRoundTrips[] = {
    {"Ascii", "report.doc", "report.doc"},
    // Code page 932 keeps these two ASCII bytes as they are (no yen sign, no
    // overline), so ASCII texts pass unconverted.
    {"AsciiBackslashAndTilde", "a\\b~c", "a\\b~c"},
    {"HalfWidthKatakana", "ﾌｧｲﾙ", "\xCC\xA7\xB2\xD9"},
    {"FullWidthKatakanaIsNotHalfWidth", "ファイル", "\x83\x74\x83\x40\x83\x43\x83\x8B"},
    // 表 has 0x5C ("\") as its second byte.
    {"TrailByteLooksLikeBackslash", "表.txt", "\x95\x5C.txt"},
    {"Kanji", "暗号化", "\x88\xC3\x8D\x86\x89\xBB"},
    {"WindowsExtension", "①", "\x87\x40"},
};

class Cp932RoundTrip : public ::testing::TestWithParam<Case>
{
};

TEST_P(Cp932RoundTrip, BothWays)
{
    const Case& c = GetParam();
    bool lossless = false;
    EXPECT_EQ(Utf8ToCp932(c.utf8, &lossless), c.cp932);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    EXPECT_TRUE(IsCp932Representable(c.utf8));
}

INSTANTIATE_TEST_SUITE_P(Texts, Cp932RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cp932, UnrepresentableCharactersBecomeUnderscore)
{
    bool lossless = true;
    EXPECT_EQ(Utf8ToCp932("a😀b한c", &lossless), "a_b_c");
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(IsCp932Representable("😀"));
    // Not UTF-8 at all.
    EXPECT_EQ(Utf8ToCp932("x\xFFy"), "x_y");
}

// The converters are kept between calls: a text cut short in the middle of a
// character leaves nothing behind for the next one.
TEST(Cp932, ATextAfterABrokenOneConvertsAsItsOwn)
{
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Cp932ToUtf8("a\x88"), "a_");
        EXPECT_EQ(Cp932ToUtf8("\xC3\x8D"), "ﾃ_"); // a cut lead byte at the end
        EXPECT_EQ(Cp932ToUtf8("\x88\xC3\x8D\x86\x89\xBB"), "暗号化");
        EXPECT_EQ(Utf8ToCp932("x\xE6\x9A"), "x__"); // each byte of a cut sequence
        EXPECT_EQ(Utf8ToCp932("暗号化"), "\x88\xC3\x8D\x86\x89\xBB");
    }
}

TEST(Cp932, InvalidSequencesBecomeUnderscore)
{
    EXPECT_EQ(Cp932ToUtf8("a\x81"), "a_");        // lead byte at the end
    EXPECT_EQ(Cp932ToUtf8("a\x81\x20z"), "a_ z"); // lead byte before a space
    EXPECT_EQ(Cp932ToUtf8("\xA0x"), "_x");        // unassigned single byte
    EXPECT_EQ(Cp932ToUtf8(std::string("\0", 1)), std::string("\0", 1));
}

TEST(Cp932, LeadBytes)
{
    EXPECT_TRUE(IsCp932LeadByte(0x81));
    EXPECT_TRUE(IsCp932LeadByte(0x9F));
    EXPECT_TRUE(IsCp932LeadByte(0xE0));
    EXPECT_TRUE(IsCp932LeadByte(0xFC));
    EXPECT_FALSE(IsCp932LeadByte(0x80));
    EXPECT_FALSE(IsCp932LeadByte(0xA0));
    EXPECT_FALSE(IsCp932LeadByte(0xB1)); // half-width katakana are single bytes
    EXPECT_FALSE(IsCp932LeadByte('\\'));
}

} // namespace
