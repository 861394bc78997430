// The registry access object over its file: typed values and their failures,
// keys, batches, damaged files, file modes, where the file lives.
#include "platform/Registry.h"

#include "../common/ReadBytes.h"
#include "../common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <variant>

using namespace tessaro::platform;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Exercises the registry object against real files in temporary directories. A typical test writes
// through one Registry and then opens another on the same path, so what is checked has gone
// through the file and not only through the first object's memory. A parameterised table covers
// reading a value as another type; further tests cover key paths, batches that overlap with a
// second writer, damaged or unreadable files, and file modes. Values belong to the key opened
// last, so an OpenKey comes before the reads and writes. The umask and the environment are
// process-wide, and guard objects put them back.
const std::string kProgramKey = "\\Software\\HarrowbyWorks\\Tessaro";

// Copies the bytes one for one, zero bytes included, so comparing two results compares the files
// byte for byte.
std::string FileText(const fs::path& p)
{
    const auto bytes = ReadAll(p);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const fs::path& p, const std::string& text)
{
    // An ofstream creates a file but not the directories above it, so these have to come first.
    fs::create_directories(p.parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it; a
    // Registry opened on the next line sees the whole text.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class RegistryFixture : public ::testing::Test
{
protected:
    // Has to be declared before `file`: members are initialised in order of declaration, and
    // `file` is built from it.
    TempDir dir;
    // Neither "config" nor "tessaro" exists at the start of a test, so the first change has to
    // create two directory levels as well as the file.
    fs::path file = dir / "config" / "tessaro" / "registry.reg";
};

// ----- Value types: what is written as one type and read as another.

enum class Type
{
    // Stands for a value that was never written; the table uses it only in the "Missing" rows.
    None,
    String,
    Integer,
    Bool,
    Binary,
};

struct TypeCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    Type written;
    std::string stored; // text, decimal integer, "true"/"false", or bytes as text
    Type read;
    // Decides which half of the test runs: when it is empty the read must succeed and give
    // `result`, otherwise the read must fail with this code and `result` is not looked at.
    std::optional<RegistryErrorCode> failure;
    std::string result; // what the read gives when it does not fail
};

// Integers and booleans convert into each other: any integer but 0 reads as true, and true reads
// as 1. Strings and binary data convert to nothing, even when the text is "5" or the data has the
// four bytes of an integer. The texts come from plain literals, which end at the first zero byte,
// so a row cannot hold binary data with a zero in it.
const TypeCase kTypeCases[] = {
    {"StringAsString", Type::String, "C:\\dir", Type::String, {}, "C:\\dir"},
    {"EmptyStringAsString", Type::String, "", Type::String, {}, ""},
    {"StringAsInteger", Type::String, "5", Type::Integer, RegistryErrorCode::WrongType, ""},
    {"StringAsBool", Type::String, "1", Type::Bool, RegistryErrorCode::WrongType, ""},
    {"StringAsBinary", Type::String, "ab", Type::Binary, RegistryErrorCode::WrongType, ""},
    {"IntegerAsInteger", Type::Integer, "-1", Type::Integer, {}, "-1"},
    {"LargestInteger", Type::Integer, "2147483647", Type::Integer, {}, "2147483647"},
    {"IntegerSevenAsBool", Type::Integer, "7", Type::Bool, {}, "true"},
    {"IntegerZeroAsBool", Type::Integer, "0", Type::Bool, {}, "false"},
    {"NegativeIntegerAsBool", Type::Integer, "-2", Type::Bool, {}, "true"},
    {"IntegerAsString", Type::Integer, "5", Type::String, RegistryErrorCode::WrongType, ""},
    {"IntegerAsBinary", Type::Integer, "5", Type::Binary, RegistryErrorCode::WrongType, ""},
    {"TrueAsInteger", Type::Bool, "true", Type::Integer, {}, "1"},
    {"FalseAsInteger", Type::Bool, "false", Type::Integer, {}, "0"},
    {"BinaryAsBinary", Type::Binary, "\x01\x02\xFF", Type::Binary, {}, "\x01\x02\xFF"},
    {"EmptyBinaryAsBinary", Type::Binary, "", Type::Binary, {}, ""},
    {"BinaryAsString", Type::Binary, "ab", Type::String, RegistryErrorCode::WrongType, ""},
    {"FourBytesAsInteger", Type::Binary, "abcd", Type::Integer, RegistryErrorCode::WrongType, ""},
    {"BinaryAsBool", Type::Binary, "\x01", Type::Bool, RegistryErrorCode::WrongType, ""},
    // A missing string is no failure, and a missing binary reads nothing.
    {"MissingString", Type::None, "", Type::String, {}, ""},
    {"MissingInteger", Type::None, "", Type::Integer, RegistryErrorCode::MissingValue, ""},
    {"MissingBool", Type::None, "", Type::Bool, RegistryErrorCode::MissingValue, ""},
    {"MissingBinary", Type::None, "", Type::Binary, {}, ""},
};

// Turns the text of a table row into a call of the typed writer. The status is passed back
// unchanged, so the caller can show the message of a write that failed.
RegistryStatus Write(Registry& reg, Type type, const std::string& name, const std::string& v)
{
    switch (type) {
    case Type::String:
        return reg.WriteString(name, v);
    case Type::Integer:
        // stoi throws on text that is no number or does not fit an int, so a row has to stay in
        // that range; 2147483647 is the largest that does.
        return reg.WriteInteger(name, std::stoi(v));
    case Type::Bool:
        return reg.WriteBool(name, v == "true");
    case Type::Binary:
        return reg.WriteBinaryData(name, v.data(), v.size());
    case Type::None:
        break;
    }
    // Reached for None: nothing is written, and the caller's check for ok() has to hold for this
    // default status too.
    return {};
}

// Reads the value as `type`; the text of what was read, or the failure.
std::variant<std::string, RegistryError> Read(const Registry& reg, Type type,
                                              const std::string& name)
{
    // The typed reads return results of different types, so one generic lambda brings them
    // together: the error as it is, or the value made into text by `show`. `show` is called only
    // after ok(), because a failed result has no value. The return type is spelled out because the
    // two returns have different types.
    const auto pick = [](const auto& result,
                         auto show) -> std::variant<std::string, RegistryError> {
        if (!result.ok()) {
            return result.error();
        }
        return show(result.value());
    };
    switch (type) {
    case Type::String:
        return pick(reg.ReadString(name), [](const std::string& s) { return s; });
    case Type::Integer:
        return pick(reg.ReadInteger(name), [](int32_t n) { return std::to_string(n); });
    case Type::Bool:
        return pick(reg.ReadBool(name), [](bool b) { return std::string(b ? "true" : "false"); });
    case Type::Binary: {
        // Larger than the longest binary value the table reads, which has three bytes. A buffer
        // that is too small also gives WrongType, and would look the same as a value of another
        // type.
        char buffer[16];
        // The read fills the buffer before `pick` is entered, and the lambda then takes the first
        // n bytes of it. A missing value gives n = 0 and so an empty text.
        return pick(reg.ReadBinaryData(name, buffer, sizeof buffer),
                    [&](size_t n) { return std::string(buffer, n); });
    }
    case Type::None:
        break;
    }
    return std::string();
}

class RegistryValueType : public ::testing::TestWithParam<TypeCase>
{
protected:
    // Each row runs with a fixture object of its own and so with a new directory; no row sees the
    // file of another.
    TempDir dir;
};

// One row traced: IntegerSevenAsBool writes "7" with WriteInteger, opens the file again, reads it
// with ReadBool, and the text "true" is compared with `result`.
TEST_P(RegistryValueType, ReadsBackFromTheFileOrFails)
{
    const TypeCase& c = GetParam();
    const fs::path file = dir / "registry.reg";
    const std::string name = "Value";
    {
        Registry reg(file);
        // The key is created for the "Missing" rows as well, so that their read fails for want of
        // the value and not of the key.
        ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Settings", true).ok());
        const RegistryStatus written = Write(reg, c.written, name, c.stored);
        ASSERT_TRUE(written.ok()) << written.error().Message();
    }
    // A new access object reads what the file holds.
    Registry reg(file);
    // Opened without creating, so this holds only if the key itself reached the file, even when no
    // value was written under it.
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Settings", false).ok());
    const auto got = Read(reg, c.read, name);
    if (c.failure) {
        // An ASSERT, because the std::get below would throw if the read had succeeded.
        ASSERT_TRUE(std::holds_alternative<RegistryError>(got));
        const RegistryError& error = std::get<RegistryError>(got);
        EXPECT_EQ(error.code, *c.failure);
        EXPECT_EQ(error.name, name);
    } else {
        // The message is evaluated only when the check fails, and then the variant does hold the
        // error, so the std::get in it cannot throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(got))
            << std::get<RegistryError>(got).Message();
        EXPECT_EQ(std::get<std::string>(got), c.result);
    }
}

// Makes one test of each row, named for example
// "Values/RegistryValueType.ReadsBackFromTheFileOrFails/StringAsString".
INSTANTIATE_TEST_SUITE_P(Values, RegistryValueType, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- The messages and the closing ".".

TEST(RegistryMessages, ReadAndWriteFailuresCarryTheProgramsTexts)
{
    // The name goes into the text between quotes, exactly as given. A missing key and a missing
    // value share the same wording; only the name tells them apart.
    const struct
    {
        RegistryErrorCode code;
        const char* name;
        const char* message;
    } cases[] = {
        {RegistryErrorCode::MissingValue, "WindowsHeight", "'WindowsHeight' の取得に失敗しました."},
        {RegistryErrorCode::WrongType, "cbFeal", "'cbFeal' のﾃﾞｰﾀ型が不正です."},
        {RegistryErrorCode::WriteFailed, "Version", "'Version' の設定に失敗しました."},
        {RegistryErrorCode::MissingKey, "\\Keys", "'\\Keys' の取得に失敗しました."},
    };
    for (const auto& c : cases) {
        // Built by hand with no system error and no detail, so the text depends on the code and
        // the name alone. The extra parentheses keep the commas inside the braces from splitting
        // the macro's arguments.
        EXPECT_EQ((RegistryError{c.code, c.name, 0, ""}.Message()), c.message);
    }
}

// The rule is a comparison of character codes with "." (0x2E). A line feed (0x0A), a space (0x20),
// ")" (0x29) and "-" (0x2D) are at or below it and get nothing, while "/" (0x2F) and "0" (0x30)
// are above it and do. Japanese text in UTF-8 ends in a byte of 0x80 or more, which has to count
// as above: compared as a signed char it would be negative and lose its period. Empty text stays
// empty.
TEST(RegistryMessages, APeriodIsAppendedUnlessTheLastCharacterSortsAtOrBeforeIt)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"failed", "failed."},
        {"failed.", "failed."},
        {"a-", "a-"},   // "-" sorts before "."
        {"(x)", "(x)"}, // so does ")"
        {"a ", "a "},
        {"a\n", "a\n"},
        {"a/", "a/."}, // "/" sorts after "."
        {"0", "0."},
        {"失敗しました", "失敗しました."},
        {"ﾃﾞｰﾀ", "ﾃﾞｰﾀ."},
        {"終わり．", "終わり．."}, // the full-width stop is not "."
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithClosingPeriod(c.text), c.shown) << c.text;
    }
}

// Two kinds of failure on one reopened file: "WindowsHeight" was never written and is missing,
// while "cbFeal" is there as the string "1", which is not taken for a boolean.
TEST_F(RegistryFixture, AReadFailureNamesTheValueAsTheLoadShowsIt)
{
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Settings", true).ok());
        ASSERT_TRUE(reg.WriteString("cbFeal", "1").ok());
    }
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Settings", false).ok());
    const auto height = reg.ReadInteger("WindowsHeight");
    ASSERT_FALSE(height.ok());
    EXPECT_EQ(height.error().Message(), "'WindowsHeight' の取得に失敗しました.");
    const auto feal = reg.ReadBool("cbFeal");
    ASSERT_FALSE(feal.ok());
    EXPECT_EQ(feal.error().Message(), "'cbFeal' のﾃﾞｰﾀ型が不正です.");
}

// ----- Binary data into a buffer of a given size.

TEST_F(RegistryFixture, BinaryDataLongerThanTheBufferIsTheWrongType)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Keys", true).ok());
    // Ten bytes, read below with a capacity of 10 and then of 9, the two sides of the limit.
    const uint8_t stored[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(reg.WriteBinaryData("EditKeyFile", stored, sizeof stored).ok());

    // Two bytes longer than the capacity given to the read and filled with a value that is not in
    // the data, so a write past the tenth byte would show.
    uint8_t buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const auto fits = reg.ReadBinaryData("EditKeyFile", buffer, 10);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits.value(), 10u);
    EXPECT_TRUE(std::equal(stored, stored + 10, buffer));
    EXPECT_EQ(buffer[10], 0xEE); // nothing beyond the data is touched

    // One byte too few is a failure and not a shortened copy. The code is the one for a wrong
    // type, so a caller cannot tell the two apart by it.
    const auto tooSmall = reg.ReadBinaryData("EditKeyFile", buffer, 9);
    ASSERT_FALSE(tooSmall.ok());
    EXPECT_EQ(tooSmall.error().code, RegistryErrorCode::WrongType);
    EXPECT_EQ(tooSmall.error().Message(), "'EditKeyFile' のﾃﾞｰﾀ型が不正です.");

    const auto info = reg.GetValueInfo("EditKeyFile");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->type, kRegBinary);
    EXPECT_EQ(info->size, 10u);
    EXPECT_FALSE(reg.GetValueInfo("EditKeyText").has_value());
    // This read returns a vector of the value's own size, so no capacity has to be chosen
    // beforehand.
    EXPECT_EQ(reg.ReadBinary("EditKeyFile").value(), std::vector<uint8_t>(stored, stored + 10));
}

// ----- Keys.

TEST_F(RegistryFixture, OpeningWithoutCreatingFindsOnlyKeysThatAreThere)
{
    Registry reg(file);
    const RegistryStatus missing = reg.OpenKey(kProgramKey, false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, RegistryErrorCode::MissingKey);
    EXPECT_FALSE(fs::exists(file)) << "looking created something";

    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    EXPECT_EQ(reg.CurrentPath(), kProgramKey);
    // Created at once, in the file.
    EXPECT_TRUE(Registry(file).KeyExists(kProgramKey));

    // A failed open leaves no key open: every read then fails.
    ASSERT_TRUE(reg.WriteInteger("x", 1).ok());
    // The key opened before is given up even though it still exists in the file; a caller has to
    // open it again and cannot go on with it after a failed open.
    EXPECT_FALSE(reg.OpenKey(kProgramKey + "\\Settings", false).ok());
    EXPECT_FALSE(reg.HasCurrentKey());
    EXPECT_EQ(reg.ReadInteger("x").error().code, RegistryErrorCode::MissingValue);
    // With no key open a string reads as empty and ok, just as a missing string does, so
    // ReadString alone does not reveal that the open failed.
    EXPECT_EQ(reg.ReadString("x").value(), "");
    const RegistryStatus write = reg.WriteInteger("x", 2);
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.error().code, RegistryErrorCode::WriteFailed);
}

TEST_F(RegistryFixture, PathsAreFromTheRootOrFromTheOpenKeyAndIgnoreAsciiCase)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    // Without a leading backslash the path continues from the open key, so the same call means
    // another key after another OpenKey.
    ASSERT_TRUE(reg.OpenKey("Settings", true).ok()); // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), kProgramKey + "\\Settings");
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\harrowbyworks\\TESSARO\\settings"));
    // A single backslash at the end is accepted and dropped; the loop below shows that two are
    // not.
    ASSERT_TRUE(reg.OpenKey("\\software\\HARROWBYWORKS\\tessaro\\", false).ok());
    EXPECT_EQ(reg.CurrentPath(), kProgramKey); // the spelling it was created with
    ASSERT_TRUE(reg.OpenKey("\\", false).ok());
    EXPECT_EQ(reg.CurrentPath(), "\\");
    // Only the direct children are listed, not the keys further down.
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Software"});

    // Empty parts in the middle and at the end, a control character, and a byte that is not UTF-8.
    // They are opened with create set, so the refusal comes from the name and not from the key
    // being absent.
    for (const char* bad : {"\\a\\\\b", "\\a\\b\\\\", "\\a\nb", "\\\xFF"}) {
        EXPECT_FALSE(reg.OpenKey(bad, true).ok()) << bad;
        EXPECT_FALSE(reg.KeyExists(bad)) << bad;
    }
}

TEST_F(RegistryFixture, DeletingAKeyTakesItsSubtreeAndLeavesItsParent)
{
    Registry reg(file);
    // Two keys inside the subtree to be deleted, and one with the same last name under another
    // parent, which has to survive. The paths start at the root, because each OpenKey moves the
    // open key.
    for (const std::string& key : {kProgramKey + "\\Settings", kProgramKey + "\\Keys",
                                   std::string("\\Software\\Harrowby\\Tessaro")}) {
        ASSERT_TRUE(reg.OpenKey(key, true).ok());
        ASSERT_TRUE(reg.WriteInteger("v", 1).ok());
    }
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Keys", false).ok());

    ASSERT_TRUE(reg.DeleteKey(kProgramKey).ok());
    EXPECT_FALSE(reg.HasCurrentKey()) << "the open key was under the deleted one";

    // A new object, so the checks see what the deletion left in the file.
    Registry fresh(file);
    EXPECT_FALSE(fresh.KeyExists(kProgramKey));
    EXPECT_FALSE(fresh.KeyExists(kProgramKey + "\\Settings"));
    EXPECT_TRUE(fresh.KeyExists("\\Software\\HarrowbyWorks")); // left, though empty
    EXPECT_TRUE(fresh.KeyExists("\\Software\\Harrowby\\Tessaro"));

    // Deleting what is no longer there is an error, not a quiet success; code that only wants the
    // key gone has to allow for MissingKey.
    const RegistryStatus again = fresh.DeleteKey(kProgramKey);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, RegistryErrorCode::MissingKey);
    EXPECT_FALSE(fresh.DeleteKey("\\").ok()) << "HKEY_CURRENT_USER itself";
}

TEST_F(RegistryFixture, TheContentsOfAKeyTellWhetherAnythingIsUnderIt)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Harrowby\\Tessaro", true).ok());
    // Can be opened without creating because making "Tessaro" made its parent too.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Harrowby", false).ok());
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Tessaro"});
    EXPECT_TRUE(reg.GetValueNames().empty());

    ASSERT_TRUE(reg.DeleteKey("Tessaro").ok()); // relative to the open key
    ASSERT_TRUE(reg.OpenKey("\\Software\\Harrowby", false).ok());
    EXPECT_FALSE(reg.HasSubKeys());
    EXPECT_TRUE(reg.GetKeyNames().empty());

    ASSERT_TRUE(reg.WriteString("Other", "x").ok());
    ASSERT_TRUE(reg.WriteInteger("Count", 2).ok());
    // The order in which they were written, not the alphabetical one, which would put "Count"
    // first.
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Other", "Count"}));
    EXPECT_TRUE(reg.ValueExists("other"));
    // Values are found without regard to ASCII case, as keys are: this removes the one written as
    // "Other".
    ASSERT_TRUE(reg.DeleteValue("OTHER").ok());
    EXPECT_FALSE(Registry(file).KeyExists("\\Software\\Harrowby\\Tessaro"));
    Registry fresh(file);
    ASSERT_TRUE(fresh.OpenKey("\\Software\\Harrowby", false).ok());
    EXPECT_EQ(fresh.GetValueNames(), std::vector<std::string>{"Count"});
    EXPECT_EQ(fresh.DeleteValue("Other").error().code, RegistryErrorCode::MissingValue);
}

// ----- Writes that cannot be made.

TEST_F(RegistryFixture, WritesOfWhatTheFileCannotHoldFailAndChangeNothing)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    // Taken after the key was created, so there is a file to compare with and its text is not
    // empty.
    const std::string before = FileText(file);
    const struct
    {
        const char* what;
        std::string name;
        std::string text;
    } cases[] = {
        {"line feed in the name", "a\nb", "x"},
        {"name not UTF-8", "\x82\xA0", "x"},
        {"text not UTF-8", "v", "\x82\xA0"},
        {"zero character in the text", "v", std::string("a\0b", 3)},
    };
    // The last text is built with its length of 3, since a plain literal would end at the zero and
    // be the valid text "a". The other two bad texts begin with 0x82, which cannot start a
    // character in UTF-8.
    for (const auto& c : cases) {
        const RegistryStatus status = reg.WriteString(c.name, c.text);
        ASSERT_FALSE(status.ok()) << c.what;
        EXPECT_EQ(status.error().code, RegistryErrorCode::WriteFailed) << c.what;
        // The error carries the name as it was given, even when the name itself is what was
        // refused.
        EXPECT_EQ(status.error().name, c.name) << c.what;
        EXPECT_FALSE(status.error().detail.empty()) << c.what;
    }
    EXPECT_EQ(FileText(file), before);
}

TEST_F(RegistryFixture, AWriteToAKeyAnotherProgramDeletedFailsUnlessOpenedToCreate)
{
    Registry mine(file);
    ASSERT_TRUE(mine.OpenKey(kProgramKey, true).ok());
    Registry other(file);
    ASSERT_TRUE(other.DeleteKey(kProgramKey).ok());

    // The object remembers how its key was opened. Because that was with create set, the write
    // makes the deleted key again instead of failing.
    ASSERT_TRUE(mine.WriteString("Version", "0.90").ok()) << "opened to create: made again";
    EXPECT_TRUE(Registry(file).KeyExists(kProgramKey));

    // Opening the same key without create takes that permission back, so the same write fails
    // further down and does not bring the key back.
    ASSERT_TRUE(mine.OpenKey(kProgramKey, false).ok());
    ASSERT_TRUE(other.DeleteKey(kProgramKey).ok());
    const RegistryStatus status = mine.WriteString("Version", "0.90");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().Message(), "'Version' の設定に失敗しました.");
    EXPECT_FALSE(Registry(file).KeyExists(kProgramKey));
}

TEST_F(RegistryFixture, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // A directory where the file should be: reading it fails (also for root).
    fs::create_directories(file);
    Registry reg(file);
    EXPECT_EQ(reg.FileError(), EISDIR);
    // An unreadable file looks like an empty registry to the reading calls; only FileError() tells
    // the two apart.
    EXPECT_FALSE(reg.KeyExists(kProgramKey));
    const RegistryStatus status = reg.OpenKey(kProgramKey, true);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, RegistryErrorCode::WriteFailed);
    // The errno of the failed read is passed through the refused change, so the caller can name
    // the cause.
    EXPECT_EQ(status.error().systemError, EISDIR);
    EXPECT_NE(status.error().detail.find(file.string()), std::string::npos)
        << status.error().detail;
    // The step that failed is told in the user's words, as the cause is.
    EXPECT_EQ(status.error().detail.rfind("設定ファイルの読み込み: ", 0), 0u)
        << status.error().detail;
    EXPECT_TRUE(fs::is_directory(file));
}

// ----- Odd names and texts through the file.

TEST_F(RegistryFixture, OddNamesAndTextsRoundTripThroughTheFile)
{
    // Each entry serves as a name and as a text, and many hold characters with a meaning in the
    // file's syntax. In a .reg file an unquoted @ stands for the value with the empty name, so "@"
    // and "" must not run into each other.
    const std::vector<std::string> odd = {
        "quote\"inside",
        "back\\slash",
        "C:\\Program Files\\",
        "a=b",
        "close]bracket",
        "[open",
        "; not a comment",
        "@",
        " spaces ",
        "暗号化ﾌｧｲﾙ",
        "\"=\\\"]\\",
        "line\nfeed\ttab",
        "😀",
        "",
    };
    const std::string key = "\\Software\\表示 a]b=c \"d\"\\x";
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(key, true).ok());
        for (size_t i = 0; i < odd.size(); ++i) {
            // Names cannot hold control characters; texts can.
            if (HasControlCharacter(odd[i])) {
                continue;
            }
            // Each name gets the next entry as its text, and the last wraps round to the first. So
            // "line\nfeed\ttab", skipped as a name, is still stored as the text of the entry
            // before it.
            ASSERT_TRUE(reg.WriteString(odd[i], odd[(i + 1) % odd.size()]).ok()) << odd[i];
        }
    }
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(key, false).ok()) << FileText(file);
    for (size_t i = 0; i < odd.size(); ++i) {
        // Has to skip the same entries as the writing loop; a name never written would read as an
        // empty string and not as its text.
        if (HasControlCharacter(odd[i])) {
            continue;
        }
        const auto text = reg.ReadString(odd[i]);
        ASSERT_TRUE(text.ok()) << odd[i];
        EXPECT_EQ(text.value(), odd[(i + 1) % odd.size()]) << odd[i] << "\n" << FileText(file);
    }
    // A line quoted wrongly could make the file unreadable as a registry, and it would then be
    // reported here.
    EXPECT_TRUE(reg.TakeDamagedFiles().empty());
}

// ----- Batches.

TEST_F(RegistryFixture, ABatchWritesNothingUntilItIsCommitted)
{
    Registry reg(file);
    reg.BeginBatch();
    // Even creating a key is put off in a batch; outside one it would make the file at once.
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Settings", true).ok());
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(reg.WriteInteger("v" + std::to_string(i), i).ok());
    }
    EXPECT_FALSE(fs::exists(file)) << "written before the commit";
    EXPECT_EQ(reg.ReadInteger("v49").value(), 49); // reads see the batch

    ASSERT_TRUE(reg.CommitBatch().ok());
    EXPECT_FALSE(reg.InBatch());
    Registry fresh(file);
    ASSERT_TRUE(fresh.OpenKey(kProgramKey + "\\Settings", false).ok());
    EXPECT_EQ(fresh.GetValueNames().size(), 50u);
    EXPECT_EQ(fresh.ReadInteger("v0").value(), 0);
    EXPECT_EQ(fresh.ReadInteger("v49").value(), 49);
}

TEST_F(RegistryFixture, ABatchIsReplayedOntoWhatOthersWroteMeanwhile)
{
    {
        Registry first(file);
        ASSERT_TRUE(first.OpenKey(kProgramKey, true).ok());
        ASSERT_TRUE(first.WriteString("Gone", "x").ok());
    }
    Registry mine(file);
    mine.BeginBatch();
    ASSERT_TRUE(mine.OpenKey(kProgramKey, true).ok());
    ASSERT_TRUE(mine.WriteString("Version", "0.90").ok());
    ASSERT_TRUE(mine.WriteInteger("Both", 1).ok());
    ASSERT_TRUE(mine.DeleteValue("Gone").ok());

    {
        Registry other(file); // another program, while the batch is open
        ASSERT_TRUE(other.OpenKey(kProgramKey, false).ok());
        ASSERT_TRUE(other.WriteString("Theirs", "kept").ok());
        ASSERT_TRUE(other.WriteInteger("Both", 2).ok());
        ASSERT_TRUE(other.OpenKey("\\Software\\Else", true).ok());
    }

    // By now the file holds "Gone", "Theirs", "Both" = 2 and the key "Else". The commit applies
    // the batch's own changes to that and not to the picture from before, so "Theirs" and "Else"
    // stay, "Gone" goes and "Both" ends as 1. Writing the old picture back would lose the other
    // program's work.
    ASSERT_TRUE(mine.CommitBatch().ok());
    // The picture after the commit is the file as written.
    EXPECT_TRUE(mine.KeyExists("\\Software\\Else"));
    Registry fresh(file);
    ASSERT_TRUE(fresh.OpenKey(kProgramKey, false).ok());
    EXPECT_EQ(fresh.ReadString("Theirs").value(), "kept");
    EXPECT_EQ(fresh.ReadString("Version").value(), "0.90");
    EXPECT_EQ(fresh.ReadInteger("Both").value(), 1) << "the batch changed it last";
    EXPECT_FALSE(fresh.ValueExists("Gone"));
    EXPECT_TRUE(fresh.KeyExists("\\Software\\Else"));
}

TEST_F(RegistryFixture, ABatchNotCommittedIsDropped)
{
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
        ASSERT_TRUE(reg.WriteInteger("Kept", 1).ok());
    }
    const std::string before = FileText(file);
    {
        // Leaves its scope with the batch still open: the destructor must not commit it.
        Registry reg(file);
        reg.BeginBatch();
        ASSERT_TRUE(reg.DeleteKey(kProgramKey).ok());
        ASSERT_TRUE(reg.OpenKey("\\Software\\New", true).ok());
        EXPECT_FALSE(reg.KeyExists(kProgramKey));
    }
    EXPECT_EQ(FileText(file), before);

    Registry reg(file);
    reg.BeginBatch();
    ASSERT_TRUE(reg.DeleteKey(kProgramKey).ok());
    // The other way to drop a batch, after which the object stays in use and no longer shows the
    // deletion.
    reg.DiscardBatch();
    EXPECT_TRUE(reg.KeyExists(kProgramKey)) << "the picture is the file again";
    EXPECT_EQ(FileText(file), before);
}

TEST_F(RegistryFixture, AFailedCommitNamesTheFirstValueAndWritesNothing)
{
    {
        // Makes a file that can be moved aside below, and a key for the second batch to delete.
        Registry made(file);
        ASSERT_TRUE(made.OpenKey("\\Software\\Harrowby", true).ok());
    }
    const std::string before = FileText(file);
    Registry reg(file);
    reg.BeginBatch();
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
    ASSERT_TRUE(reg.OpenKey(kProgramKey + "\\Settings", true).ok());
    ASSERT_TRUE(reg.WriteInteger("WindowsTop", 10).ok());
    // Another program puts something that cannot be read in the file's place.
    fs::rename(file, dir / "kept.reg");
    // A directory under the file's name makes the commit's read fail with EISDIR, also for root.
    // The batch was already filled by then, so only the commit can report it.
    fs::create_directories(file);

    const RegistryStatus status = reg.CommitBatch();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, RegistryErrorCode::WriteFailed);
    // The key was made before it, but a save reports the first value it could
    // not write.
    EXPECT_EQ(status.error().Message(), "'Version' の設定に失敗しました.");
    EXPECT_EQ(status.error().systemError, EISDIR);
    // A failed commit ends the batch too. Its changes are gone, so a caller who wants to try again
    // has to make them again.
    EXPECT_FALSE(reg.InBatch());
    EXPECT_FALSE(reg.KeyExists(kProgramKey)) << "the picture is the file again";
    EXPECT_TRUE(fs::is_directory(file));

    // A batch that changes keys alone names the first of them.
    fs::remove(file);
    // The name is free again because fs::remove also takes away an empty directory; had anything
    // been written into it, the remove would have thrown.
    fs::rename(dir / "kept.reg", file);
    ASSERT_EQ(FileText(file), before);
    reg.BeginBatch();
    ASSERT_TRUE(reg.DeleteKey("\\Software\\Harrowby").ok());
    fs::rename(file, dir / "kept.reg");
    fs::create_directories(file);
    // With no value in the batch there is only a key to report, and the name is then its path.
    EXPECT_EQ(reg.CommitBatch().error().name, "\\Software\\Harrowby");
}

TEST_F(RegistryFixture, WritingWhatIsThereAlreadyLeavesTheFileAlone)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
    // A change puts a new file in place of the old one, so the inode number tells whether a write
    // took place even when the contents are equal.
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_TRUE(reg.WriteString("Version", "0.91").ok());
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The old and the new file exist side by side until the rename, so they cannot share an inode
    // number.
    EXPECT_NE(before.st_ino, after.st_ino) << "a change replaces the file";
}

// ----- Damaged files.

const std::string kDamaged = "Windows Registry Editor Version 5.00\n"
                             "\n"
                             "[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro]\n"
                             "\"Version\"=\"0.90\"\n"
                             "\"WindowsTop\"=dword:zz\n";

// Finds the copies by the start of their names, for example "registry.reg.damaged-", in the
// directory of the file itself.
std::vector<fs::path> SetAsideFiles(const fs::path& file)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
            found.push_back(entry.path());
        }
    }
    // A directory is listed in no particular order; sorting makes the result the same from run to
    // run.
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(RegistryFixture, ADamagedFileIsSetAsideAndReported)
{
    WriteText(file, kDamaged);
    Registry reg(file);
    const auto damaged = reg.TakeDamagedFiles();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].file, file);
    // Counted from 1, with the empty line included: the header, the empty line, the key,
    // "Version", and then the value that is no hexadecimal number.
    EXPECT_EQ(damaged[0].line, 5u);
    // An ASSERT, since the checks below read the file at this path.
    ASSERT_FALSE(damaged[0].movedTo.empty());
    EXPECT_TRUE(damaged[0].movedTo.filename().string().starts_with("registry.reg.damaged-"))
        << damaged[0].movedTo;
    EXPECT_EQ(damaged[0].movedTo.parent_path(), file.parent_path());
    EXPECT_EQ(FileText(damaged[0].movedTo), kDamaged) << "kept as it was";
    EXPECT_FALSE(fs::exists(file));
    const std::string message = damaged[0].Message();
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find(damaged[0].movedTo.string()), std::string::npos) << message;
    EXPECT_TRUE(reg.TakeDamagedFiles().empty()) << "reported once";

    // The registry starts empty, and a write does not touch the damaged copy.
    EXPECT_FALSE(reg.KeyExists(kProgramKey));
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    ASSERT_TRUE(reg.WriteString("Version", "0.90").ok());
    EXPECT_EQ(FileText(damaged[0].movedTo), kDamaged);

    // A second damaged file in the same second takes a name of its own.
    WriteText(file, kDamaged + "x");
    // The added "x" makes this file differ from the first. Had it been moved to the same name, it
    // would have replaced the first copy and only one would be found below.
    Registry second(file);
    ASSERT_EQ(second.TakeDamagedFiles().size(), 1u);
    const auto aside = SetAsideFiles(file);
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_NE(FileText(aside[0]), FileText(aside[1]));
}

TEST_F(RegistryFixture, AFileDamagedWhileOpenIsSetAsideByTheNextChange)
{
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    WriteText(file, kDamaged); // another program, or a hand edit, spoils it

    // The write succeeds although the file was spoilt: the change reads the file again, sets it
    // aside, starts from an empty registry, and makes the key anew because it was opened to
    // create.
    ASSERT_TRUE(reg.WriteInteger("WindowsTop", 5).ok());
    const auto damaged = reg.TakeDamagedFiles();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(FileText(damaged[0].movedTo), kDamaged);
    Registry fresh(file);
    EXPECT_TRUE(fresh.TakeDamagedFiles().empty());
    ASSERT_TRUE(fresh.OpenKey(kProgramKey, false).ok());
    // "Version" stood on a sound line of the damaged file, but nothing is salvaged from it; its
    // values remain only in the copy set aside.
    EXPECT_EQ(fresh.GetValueNames(), std::vector<std::string>{"WindowsTop"});
}

TEST_F(RegistryFixture, AnEmptyFileIsAnEmptyRegistryAndNotSetAside)
{
    WriteText(file, "");
    Registry reg(file);
    // No bytes at all are accepted without the header line, and are not reported as damage.
    EXPECT_TRUE(reg.TakeDamagedFiles().empty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(reg.KeyExists("\\Software"));
}

// ----- Modes and where the file lives.

class UmaskZero
{
public:
    // umask() sets the new mask and returns the old one in the same call. The mask belongs to the
    // whole process, so it is changed for every thread while this object lives.
    UmaskZero() : m_old(::umask(0)) {}
    ~UmaskZero() { ::umask(m_old); }

private:
    mode_t m_old;
};

mode_t ModeOf(const fs::path& p)
{
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type and keeps the permissions with the set-id and sticky bits, so a stray
    // one of those makes a comparison with 0600 or 0700 fail too.
    return st.st_mode & 07777;
}

// With a mask of 0 the modes seen are the ones asked for. A file created as 0666 would show as
// 0666 here, while under a mask of 077 it would pass for 0600.
TEST_F(RegistryFixture, TheFileIsPrivateToItsUserWhateverTheUmask)
{
    UmaskZero umaskZero; // modes must not rely on the umask
    {
        Registry reg(file);
        ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    }
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.string() + ".lock"), 0600u);
    EXPECT_EQ(ModeOf(file.parent_path()), 0700u);
    EXPECT_EQ(ModeOf(file.parent_path().parent_path()), 0700u) << "created as well";
    EXPECT_EQ(ModeOf(dir.path()), 0700u) << "mkdtemp's own";

    // A file made wider by hand is private again after the next change.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, false).ok());
    // It has to be a real change: a value that is there already leaves the file alone, and the
    // mode would stay 0644.
    ASSERT_TRUE(reg.WriteInteger("x", 1).ok());
    EXPECT_EQ(ModeOf(file), 0600u);
}

TEST_F(RegistryFixture, ADirectoryThatExistsKeepsItsMode)
{
    fs::create_directories(file.parent_path());
    // Set with chmod because the mode given by create_directories depends on the umask.
    ASSERT_EQ(::chmod(file.parent_path().c_str(), 0755), 0);
    Registry reg(file);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    EXPECT_EQ(ModeOf(file.parent_path()), 0755u);
    EXPECT_EQ(ModeOf(file), 0600u);
}

class Environment
{
public:
    // Sets each variable for the life of the object. A null value removes the variable, while ""
    // sets it to empty; the path test needs both.
    explicit Environment(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // The old value is copied into a string before setenv runs, because the pointer from
            // getenv may no longer be good after the environment changes.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests in the process find the
    // environment as it was.
    ~Environment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    // Holds no value for a variable that was not set, so it is removed again and not left empty.
    // Entries are put back in the order saved, so a name may be listed only once: a second entry
    // would have saved the first one's new value.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(RegistryPath, TheEnvironmentSaysWhereTheFileLives)
{
    // The program's own variable wins, then the XDG one, then the home directory. The first is the
    // whole path of the file; the others are directories to which the rest is added. A variable
    // that is set but empty counts as not set.
    const struct
    {
        const char* own;
        const char* xdg;
        const char* home;
        const char* path;
    } cases[] = {
        {"/tmp/test.reg", "/x/config", "/home/u", "/tmp/test.reg"},
        {nullptr, "/x/config", "/home/u", "/x/config/tessaro/registry.reg"},
        {"", "/x/config", "/home/u", "/x/config/tessaro/registry.reg"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/tessaro/registry.reg"},
        {nullptr, "", "/home/u", "/home/u/.config/tessaro/registry.reg"},
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
        {nullptr, "relative/config", "/home/u", "/home/u/.config/tessaro/registry.reg"},
    };
    for (const auto& c : cases) {
        // Sets all three variables for each case, so nothing from the user's environment shows
        // through. It needs a name: an unnamed object would put the old values back before the
        // check runs.
        Environment env{{"TESSARO_REGISTRY", c.own}, {"XDG_CONFIG_HOME", c.xdg}, {"HOME", c.home}};
        EXPECT_EQ(DefaultRegistryPath(), fs::path(c.path))
            << (c.own ? c.own : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

TEST(RegistryPath, TheAccessObjectUsesTheDefaultPath)
{
    TempDir dir;
    const fs::path file = dir / "from-env.reg";
    // Declared after `dir`, so it is destroyed first and the variable is put back before the
    // directory goes.
    Environment env{{"TESSARO_REGISTRY", file.c_str()}};
    {
        Registry reg;
        EXPECT_EQ(reg.FilePath(), file);
        ASSERT_TRUE(reg.OpenKey(kProgramKey, true).ok());
    }
    // Read straight from the file, which shows that the object wrote to the path it reports.
    EXPECT_NE(FileText(file).find("[HKEY_CURRENT_USER\\Software\\HarrowbyWorks\\Tessaro]"),
              std::string::npos);
}

} // namespace
