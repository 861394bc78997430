// The registry file's text: the layout written, what is read, what is refused.
#include "platform/RegistryText.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tessaro::platform;

namespace {

// Takes the bytes as they are and checks nothing, so the tables below can build data that doesn't
// fit its type, such as a five-byte kRegInteger or a kRegString with no terminator.
RegistryValue Value(std::string name, uint32_t type, std::vector<uint8_t> data)
{
    return RegistryValue{std::move(name), type, std::move(data)};
}

// Encodes UTF-8 text to the stored UTF-16 bytes, terminator included. The text must be valid UTF-8
// without a zero character, otherwise value() throws. The static tables call this while they are
// initialised, where an exception would end the program before any test runs.
RegistryValue Text(std::string name, std::string_view text)
{
    return Value(std::move(name), kRegString, EncodeRegistryString(text).value());
}

// Lays the number out low byte first whatever the host's byte order: 100 becomes 64 00 00 00,
// which the text form shows as dword:00000064.
RegistryValue Dword(std::string name, uint32_t n)
{
    return Value(std::move(name), kRegInteger,
                 {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
}

// Walks from the root one name at a time through SubKey, which creates a key that isn't there yet,
// so a whole path can be set up in one call. The result refers to a key inside the given tree and
// must not outlive it.
RegistryKey& At(RegistryKey& root, const std::string& path)
{
    RegistryKey* key = &root;
    const std::vector<std::string> names = SplitKeyNames(path).value();
    for (const std::string& name : names) {
        key = &key->SubKey(name);
    }
    return *key;
}

// Reads a text that is expected to be good. A refusal is recorded with its line, reason and full
// text but does not stop the caller: gtest's ASSERT macros need a function returning void, so
// EXPECT is used and the root is returned either way.
RegistryKey Parsed(std::string_view text)
{
    RegistryParse parse = ParseRegistryText(text);
    EXPECT_TRUE(parse.ok) << "line " << parse.line << ": " << parse.reason << "\n" << text;
    // The move has to be spelled out, because a member of a local object is not moved implicitly
    // on return and the tree would be copied.
    return std::move(parse.root);
}

// Pins the exact text. Software and HarrowbyWorks hold no values and get no section of their own.
// Keys comes before Settings although it was created after it, while the values inside a section
// stay in the order they were set.
TEST(RegistryText, WritesTheLayoutOfARegExport)
{
    RegistryKey root("HKEY_CURRENT_USER");
    At(root, "Software\\HarrowbyWorks\\Tessaro").SetValue(Text("Version", "0.90"));
    RegistryKey& settings = At(root, "Software\\HarrowbyWorks\\Tessaro\\Settings");
    settings.SetValue(Dword("WindowsTop", 100));
    settings.SetValue(Dword("radioChain", 0xFFFFFFFF));
    // The stored text is C:\dir "x"; in the file both the backslash and the quotes get a backslash
    // in front.
    settings.SetValue(Text("opndlgInitialDir", "C:\\dir \"x\""));
    RegistryKey& keys = At(root, "Software\\HarrowbyWorks\\Tessaro\\Keys");
    keys.SetValue(Value("EditKeyText", kRegBinary, {}));
    keys.SetValue(Value("EditKeyFile", kRegBinary, {0x8A, 0x03, 0xFF}));

    const std::string expected = "Windows Registry Editor Version 5.00\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro]\n"
                                 "\"Version\"=\"0.90\"\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro\\Keys]\n"
                                 "\"EditKeyText\"=hex:\n"
                                 "\"EditKeyFile\"=hex:8a,03,ff\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro\\Settings]\n"
                                 "\"WindowsTop\"=dword:00000064\n"
                                 "\"radioChain\"=dword:ffffffff\n"
                                 "\"opndlgInitialDir\"=\"C:\\\\dir \\\"x\\\"\"\n"
                                 "\n";
    EXPECT_EQ(FormatRegistryText(root), expected);
    // Reading creates Keys before Settings, the reverse of the order above, so equality of trees
    // must not depend on the order in which subkeys were made.
    EXPECT_EQ(Parsed(expected), root);
}

TEST(RegistryText, LongByteListsGoOnOverLinesAsRegeditBreaksThem)
{
    RegistryKey root("HKEY_CURRENT_USER");
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low byte, so the pattern wraps: i = 37 gives 259, stored as 3.
        bytes[i] = uint8_t(i * 7);
    }
    At(root, "K").SetValue(Value("EditKeyFile", kRegBinary, bytes));
    const std::string text = FormatRegistryText(root);

    std::istringstream lines(text);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        // The limit counts the closing backslash. The first line has 18 characters before its
        // bytes and each byte with its comma takes 3, so 20 bytes and the backslash make 79. A
        // continued line has 2 blanks, 25 bytes and the backslash, 78 in all. One more byte would
        // pass 80 in both cases.
        EXPECT_LE(line.size(), 80u) << line;
        if (!line.empty() && line.back() == '\\') {
            ++continued;
            // A line may only break after a comma, so no byte is split and the reader can join the
            // pieces directly.
            EXPECT_EQ(line[line.size() - 2], ',') << line;
        }
    }
    EXPECT_EQ(continued, 4); // 100 bytes: 20 on the first line, then 25, 25, 25, 5
    EXPECT_NE(text.find("\"EditKeyFile\"=hex:00,07,0e,"), std::string::npos) << text;
    EXPECT_NE(text.find(",\\\n  "), std::string::npos) << text;
    EXPECT_EQ(Parsed(text), root);
}

// One value and the exact line it must be written as. The line has to be short enough not to be
// continued, since the test looks for it in one piece.
struct WrittenForm
{
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores
    // and must be unique within its table. The other two tables follow the same rule.
    const char* name;
    RegistryValue value;
    std::string line;
};

// Values that cannot be written as a plain quoted string or a dword.
const WrittenForm kWrittenForms[] = {
    {"LineFeedInText", Text("t", "a\nb"), "\"t\"=hex(1):61,00,0a,00,62,00,00,00"},
    {"TabInText", Text("t", "\t"), "\"t\"=hex(1):09,00,00,00"},
    {"StringWithoutTerminator", Value("t", kRegString, {0x41, 0x00}), "\"t\"=hex(1):41,00"},
    {"StringWithOddByte", Value("t", kRegString, {0x41, 0x00, 0x00}), "\"t\"=hex(1):41,00,00"},
    {"LoneSurrogate", Value("t", kRegString, {0x00, 0xD8, 0x00, 0x00}), "\"t\"=hex(1):00,d8,00,00"},
    {"ExpandString", Value("t", kRegExpandString, {0x25, 0x00, 0x00, 0x00}),
     "\"t\"=hex(2):25,00,00,00"},
    {"Qword", Value("q", 0xB, {1, 2, 3, 4, 5, 6, 7, 8}), "\"q\"=hex(b):01,02,03,04,05,06,07,08"},
    {"NoneType", Value("n", kRegNone, {}), "\"n\"=hex(0):"},
    {"DwordOfFiveBytes", Value("d", kRegInteger, {1, 2, 3, 4, 5}), "\"d\"=hex(4):01,02,03,04,05"},
    {"DefaultValue", Text("", "x"), "@=\"x\""},
    {"EmptyText", Text("e", ""), "\"e\"=\"\""},
    {"SurrogatePairIsPlainText", Text("s", "😀"), "\"s\"=\"😀\""},
};

class RegistryWrittenForm : public ::testing::TestWithParam<WrittenForm>
{
};

// Checks both the form and that no byte is lost. A quoted string stands for text plus terminator,
// so the bytes 41 00 alone must go out as hex(1): written as "A" they would come back as 41 00 00
// 00. Likewise a lone surrogate has no UTF-8 form to put between quotes.
TEST_P(RegistryWrittenForm, IsWrittenSoAndReadBack)
{
    const WrittenForm& c = GetParam();
    RegistryKey root("HKEY_CURRENT_USER");
    At(root, "K").SetValue(c.value);
    const std::string text = FormatRegistryText(root);
    // The line feeds on both sides make this a match of the whole line, so extra text before or
    // after the value fails too.
    EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
    EXPECT_EQ(Parsed(text), root);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryWrittenForm, ::testing::ValuesIn(kWrittenForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A text to be read and one value to look for in it. The text carries its own header line, because
// some cases change what stands before or around it.
struct Accepted
{
    const char* name;
    std::string text;
    std::string key;     // where the value is
    RegistryValue value; // what it holds
};

const std::string kHead = "Windows Registry Editor Version 5.00\n";

// Texts that regedit or a hand edit produce, read as the registry they mean.
const Accepted kAccepted[] = {
    {"ByteOrderMarkAndCrLf",
     "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
     "\"v\"=\"x\"\r\n",
     "A", Text("v", "x")},
    {"CommentsAndBlanks",
     "\n" + kHead + "; made by hand\n  [HKEY_CURRENT_USER\\A]  \n\t\"v\" = dword:0000000a \n", "A",
     Dword("v", 10)},
    {"ShortUpperCaseDword", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=DWORD:FF\n", "A",
     Dword("v", 255)},
    {"UpperCaseHexBytes", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=HEX:0A,Ff\n", "A",
     Value("v", kRegBinary, {0x0A, 0xFF})},
    {"SingleDigitBytesAndBlanks", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex: 1 , 2\n", "A",
     Value("v", kRegBinary, {1, 2})},
    {"Hex3IsBinary", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(3):01\n", "A",
     Value("v", kRegBinary, {1})},
    {"Hex4IsDword", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(4):0a,00,00,00\n", "A",
     Dword("v", 10)},
    {"ContinuedOverLines", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\\\n  02,\\\n\t03\n", "A",
     Value("v", kRegBinary, {1, 2, 3})},
    {"LastOfTwoValuesCounts", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:1\n\"V\"=dword:2\n", "A",
     Dword("v", 2)},
    {"KeyNamesIgnoreAsciiCase",
     kHead + "[HKEY_CURRENT_USER\\Soft]\n\"a\"=dword:1\n[hkey_current_user\\SOFT]\n\"b\"=dword:2\n",
     "soft", Dword("b", 2)},
    {"DefaultValue", kHead + "[HKEY_CURRENT_USER\\A]\n@=\"d\"\n", "A", Text("", "d")},
    {"RootSection", kHead + "[HKEY_CURRENT_USER]\n\"r\"=dword:1\n", "", Dword("r", 1)},
    {"BracketsInKeyName", kHead + "[HKEY_CURRENT_USER\\a]b[c]]\n\"v\"=dword:1\n", "a]b[c]",
     Dword("v", 1)},
};

class RegistryAccepted : public ::testing::TestWithParam<Accepted>
{
};

// Only the type and data are compared, not the name's spelling, because lookup ignores ASCII case:
// "v" set to 1 and then "V" set to 2 is one value, found as "v" and holding 2.
TEST_P(RegistryAccepted, ReadsTheValueMeant)
{
    const Accepted& c = GetParam();
    const RegistryKey root = Parsed(c.text);
    // Find only looks and never creates, so a section that was not read shows up as null here. An
    // empty path has to lead to the root itself, which the RootSection case relies on.
    const RegistryKey* key = root.Find(SplitKeyNames(c.key).value());
    ASSERT_NE(key, nullptr) << c.key;
    const RegistryValue* value = key->FindValue(c.value.name);
    ASSERT_NE(value, nullptr) << c.value.name;
    EXPECT_EQ(value->type, c.value.type);
    EXPECT_EQ(value->data, c.value.data);
    // What is written again reads as the same registry.
    EXPECT_EQ(Parsed(FormatRegistryText(root)), root);
}

INSTANTIATE_TEST_SUITE_P(Texts, RegistryAccepted, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryText, AFileOfNoBytesIsAnEmptyRegistry)
{
    const RegistryParse parse = ParseRegistryText("");
    EXPECT_TRUE(parse.ok);
    EXPECT_TRUE(parse.root.Values().empty());
    EXPECT_FALSE(parse.root.HasSubKeys());
}

struct Refused
{
    const char* name;
    std::string text;
    size_t line;
};

// Builds one section heading with the given number of keys under the root, so Deep(2) gives
// [HKEY_CURRENT_USER\k\k]. The root is not counted: kMaxKeyDepth levels are read and one more is
// refused.
std::string Deep(size_t levels)
{
    std::string path = "[HKEY_CURRENT_USER";
    for (size_t i = 0; i < levels; ++i) {
        path += "\\k";
    }
    return path + "]\n";
}

// Each text differs from a readable one in a single respect where possible. Name lengths count
// UTF-16 units: in KeyNameTooLongInUtf16 the emoji takes two, so kMaxKeyNameLength - 1 letters
// plus the emoji are one unit too many. The numbers 100000000 are hexadecimal and need 33 bits,
// one more than a dword or a type can hold.
const Refused kRefused[] = {
    {"NoHeader", "[HKEY_CURRENT_USER\\A]\n", 1},
    {"OnlyBlanks", "\n \n", 1},
    {"Regedit4Header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n", 1},
    {"HeaderTwice", kHead + kHead, 2},
    {"OtherRoot", kHead + "\n[HKEY_LOCAL_MACHINE\\Software]\n", 3},
    {"RootPrefixOnly", kHead + "[HKEY_CURRENT_USERS\\A]\n", 2},
    {"KeyDeletion", kHead + "[-HKEY_CURRENT_USER\\A]\n", 2},
    {"EmptyKeyName", kHead + "[HKEY_CURRENT_USER\\A\\\\B]\n", 2},
    {"TrailingBackslash", kHead + "[HKEY_CURRENT_USER\\]\n", 2},
    {"SectionNotClosed", kHead + "[HKEY_CURRENT_USER\\A\n", 2},
    {"TooDeep", kHead + Deep(kMaxKeyDepth + 1), 2},
    {"KeyNameTooLong",
     kHead + "[HKEY_CURRENT_USER\\" + std::string(kMaxKeyNameLength + 1, 'k') + "]\n", 2},
    {"KeyNameTooLongInUtf16",
     kHead + "[HKEY_CURRENT_USER\\" + std::string(kMaxKeyNameLength - 1, 'k') + "😀]\n", 2},
    {"ValueNameTooLong",
     kHead + "[HKEY_CURRENT_USER\\A]\n\"" + std::string(kMaxValueNameLength + 1, 'v') +
         "\"=dword:1\n",
     3},
    {"ValueOutsideSection", kHead + "\"v\"=dword:1\n", 2},
    {"ValueDeletion", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=-\n", 3},
    {"NameNotClosed", kHead + "[HKEY_CURRENT_USER\\A]\n\"v=dword:1\n", 3},
    {"NoEqualsSign", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\" dword:1\n", 3},
    {"UnknownEscape", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\\nb\"\n", 3},
    {"TextNotClosed", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"abc\n", 3},
    {"TextAfterClosingQuote", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\"b\n", 3},
    {"TabInText", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\tb\"\n", 3},
    {"TextNotUtf8", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\x82\xA0\"\n", 3},
    {"NameNotUtf8", kHead + "[HKEY_CURRENT_USER\\A]\n\"\xFF\"=dword:1\n", 3},
    {"KeyNotUtf8", kHead + "[HKEY_CURRENT_USER\\\xC0\xAF]\n", 2},
    {"DwordTooLong", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:100000000\n", 3},
    {"DwordNotHex", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:12g4\n", 3},
    {"DwordEmpty", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:\n", 3},
    {"ByteOfThreeDigits", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:123\n", 3},
    {"EmptyByte", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,,02\n", 3},
    {"TrailingComma", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\n", 3},
    {"ContinuedPastTheEnd", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\\\n", 3},
    {"HexTypeNotClosed", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(1:00\n", 3},
    {"HexTypeNotHex", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(z):00\n", 3},
    {"HexTypeTooLarge", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(100000000):00\n", 3},
    {"UnknownForm", kHead + "[HKEY_CURRENT_USER\\A]\n\"v\"=qword:1\n", 3},
    {"StrayLine", kHead + "[HKEY_CURRENT_USER\\A]\nv=1\n", 3},
};

class RegistryRefused : public ::testing::TestWithParam<Refused>
{
};

// The parser must name the right line and give some reason, but the wording is left open so that
// messages can change without touching the table.
TEST_P(RegistryRefused, IsADamagedFileAtThatLine)
{
    const Refused& c = GetParam();
    const RegistryParse parse = ParseRegistryText(c.text);
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse.line, c.line) << parse.reason;
    EXPECT_FALSE(parse.reason.empty());
    // Nothing half-read comes out of a refused text.
    EXPECT_FALSE(parse.root.HasSubKeys());
}

INSTANTIATE_TEST_SUITE_P(Texts, RegistryRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryText, KeysAsDeepAsTheRegistryAllowsAreRead)
{
    const RegistryKey root = Parsed(kHead + Deep(kMaxKeyDepth));
    // The path is given as a ready list of names, so this reaches the deepest key without going
    // through SplitKeyNames and its own checks.
    EXPECT_NE(root.Find(std::vector<std::string>(kMaxKeyDepth, "k")), nullptr);
}

TEST(RegistryText, TheLongestNamesAreReadAndWrittenBack)
{
    // The counterpart of KeyNameTooLongInUtf16: two letters fewer than the limit plus an emoji of
    // two units is exactly kMaxKeyNameLength, though the name is longer than that in bytes.
    const std::string keyName = std::string(kMaxKeyNameLength - 2, 'k') + "😀";
    const std::string valueName(kMaxValueNameLength, 'v');
    const RegistryKey root =
        Parsed(kHead + "[HKEY_CURRENT_USER\\" + keyName + "]\n\"" + valueName + "\"=dword:1\n");
    const RegistryKey* key = root.FindSubKey(keyName);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(key->FindValue(valueName), nullptr);
    EXPECT_EQ(Parsed(FormatRegistryText(root)), root);
}

// A deep path of long names is named once in the file that was read: writing
// it back names it once too, instead of giving every key on the way a section
// of its own (which made a 0.5 MB file 130 MB).
TEST(RegistryText, ADeepPathIsWrittenAboutAsLongAsItWasRead)
{
    std::string path = "[HKEY_CURRENT_USER";
    for (size_t i = 0; i < kMaxKeyDepth; ++i) {
        // The number has one or two digits, so each name ends up one or two characters below the
        // limit and the path is refused for neither length nor depth.
        path += "\\" + std::string(kMaxKeyNameLength - 3, 'n') + std::to_string(i % 100);
    }
    const std::string text = kHead + path + "]\n\"v\"=dword:00000001\n";
    const RegistryKey root = Parsed(text);
    const std::string written = FormatRegistryText(root);
    // An equal size can't be asked for, because the written layout adds blank lines that the input
    // lacks. The dword in the input already has all eight digits, so the value's line does not
    // grow.
    EXPECT_LE(written.size(), text.size() + 64);
    EXPECT_EQ(Parsed(written), root);
}

// Each string serves once as a value's name and once as data, so both kinds of quoting meet every
// special character. No two entries may be equal when ASCII case is ignored, or one would replace
// the other. The empty entry as a name is the default value, written as a bare @, and must stay
// apart from the value named "@".
TEST(RegistryText, OddNamesAndTextsRoundTrip)
{
    const std::vector<std::string> odd = {
        "quote\"inside",
        "back\\slash",
        "\\\\server\\share\\",
        "ends with \\",
        "a=b",
        "close]bracket",
        "[open",
        "; not a comment",
        "@",
        " spaces around ",
        "暗号化ﾌｧｲﾙ.QAV",
        "\"=\\\"]\\",
        "😀 outside BMP",
        "",
    };
    RegistryKey root("HKEY_CURRENT_USER");
    // Brackets, equals signs and quotes are legal in a key name, so the reader must not end the
    // section at the first closing bracket.
    RegistryKey& key = At(root, "Software\\表示\\a]b=c \"d\"");
    for (size_t i = 0; i < odd.size(); ++i) {
        // The data is the next string in the list, wrapping at the end: the value with the empty
        // name holds the first string, and the emoji entry holds the empty one.
        key.SetValue(Text(odd[i], odd[(i + 1) % odd.size()]));
    }
    const std::string text = FormatRegistryText(root);
    const RegistryKey back = Parsed(text);
    EXPECT_EQ(back, root) << text;
    const RegistryKey* read = back.Find({"Software", "表示", "a]b=c \"d\""});
    ASSERT_NE(read, nullptr) << text;
    // Compares with the source strings rather than with the first tree, so a mistake that both
    // trees share would still be seen.
    for (size_t i = 0; i < odd.size(); ++i) {
        const RegistryValue* value = read->FindValue(odd[i]);
        ASSERT_NE(value, nullptr) << odd[i];
        EXPECT_EQ(value->name, odd[i]);
        EXPECT_EQ(DecodeRegistryString(value->data), odd[(i + 1) % odd.size()]);
    }
}

TEST(RegistryTree, NamesIgnoreAsciiCaseAndKeepTheirSpelling)
{
    RegistryKey root("HKEY_CURRENT_USER");
    root.SubKey("Software").SetValue(Dword("WindowsTop", 1));
    // Finds the key and value made by the line before: the data is replaced in place, and neither
    // a second key nor a second value is added.
    root.SubKey("SOFTWARE").SetValue(Dword("windowstop", 2));
    ASSERT_EQ(root.SubKeys().size(), 1u);
    EXPECT_EQ(root.SubKeys()[0]->Name(), "Software");
    const RegistryKey& key = *root.FindSubKey("software");
    ASSERT_EQ(key.Values().size(), 1u);
    EXPECT_EQ(key.Values()[0], Dword("WindowsTop", 2));
    // Only ASCII letters fold: these are two names.
    root.SubKey("Ä");
    root.SubKey("ä");
    // Software and the two new keys make three.
    EXPECT_EQ(root.SubKeys().size(), 3u);
}

// Taking "b" out moves "c" and "d" one place up. The tests compare the found names because a
// lookup still using the old position 2 for "c" would return "d" rather than null.
TEST(RegistryTree, RemovingAValueKeepsTheOthersFindable)
{
    RegistryKey key("K");
    for (const char* name : {"a", "b", "c", "d"}) {
        key.SetValue(Text(name, name));
    }
    EXPECT_TRUE(key.RemoveValue("B"));
    // The value went with the call above, which matched it without regard to case, so a second
    // removal reports that there was nothing to remove.
    EXPECT_FALSE(key.RemoveValue("b"));
    ASSERT_NE(key.FindValue("c"), nullptr);
    EXPECT_EQ(key.FindValue("c")->name, "c");
    EXPECT_EQ(key.FindValue("d")->name, "d");
    ASSERT_EQ(key.Values().size(), 3u);
    EXPECT_EQ(key.Values()[2].name, "d");
}

TEST(RegistryTree, StringDataIsUtf16WithItsTerminator)
{
    // Low byte first: "a" is 61 00, "é" is E9 00, and the emoji U+1F600 becomes the pair D83D
    // DE00, stored as 3D D8 00 DE. The last two zeros are the terminator.
    EXPECT_EQ(EncodeRegistryString("aé😀").value(),
              (std::vector<uint8_t>{0x61, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
    EXPECT_FALSE(EncodeRegistryString("a\xFF").has_value());        // not UTF-8
    EXPECT_FALSE(EncodeRegistryString("\xED\xA0\x80").has_value()); // encoded surrogate
    EXPECT_FALSE(EncodeRegistryString("\xC0\xAF").has_value());     // overlong "/"
    // The length is passed because the constructor would otherwise stop at the zero. Such text is
    // refused since decoding ends at the first zero and the "b" would be lost.
    EXPECT_FALSE(EncodeRegistryString(std::string("a\0b", 3)).has_value());
    // Read up to the first zero character, as the registry hands strings out.
    EXPECT_EQ(DecodeRegistryString({0x61, 0, 0, 0, 0x62, 0}), "a");
    // Neither a terminator nor an even length is required: the data simply ends, and a last byte
    // without its partner is dropped.
    EXPECT_EQ(DecodeRegistryString({0x61, 0, 0x62}), "a");
    // A surrogate without its partner is read as U+FFFD and decoding goes on after it. The
    // expected literal is in two parts because "a" is a hex digit and would otherwise be taken
    // into the \xBD escape.
    EXPECT_EQ(DecodeRegistryString({0x00, 0xD8, 0x61, 0}), "\xEF\xBF\xBD"
                                                           "a");
}

} // namespace
