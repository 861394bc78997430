// Names in the header: what is stored, what comes back, what is announced.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "container/format/QavFormat.h"
#include "container/job/FileJob.h"
#include "container/job/internal/OutputPath.h"
#include "platform/Cp932.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"
#include "tests/engine/TestHex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::ListDir;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::ToHex;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Names in the header.

TEST(HeaderNames, JapaneseNameIsStoredAsCp932AndComesBack)
{
    TempDir dir;
    const auto bytes = RandomBytes(500, 10);
    const auto source = dir.Write("日本語ﾌｧｲﾙ.txt", bytes);
    const auto container = EncryptOne(source, WithKey("secret"));
    EXPECT_EQ(container.filename(), "日本語ﾌｧｲﾙ.QAV");
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(container, 26 + 14, raw));
    // 日 93FA, 本 967B, 語 8CEA, half-width ﾌ CC, ｧ A7, ｲ B2, ﾙ D9, then ".txt".
    EXPECT_EQ(raw[25], 14);
    EXPECT_EQ(ToHex(raw.data() + 26, 14), "93FA967B8CEACCA7B2D92E747874");
    fs::remove(source);
    ScriptedHost host;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    host.Register(container);
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(ReadAll(dir / "日本語ﾌｧｲﾙ.txt"), bytes);
}

TEST(HeaderNames, CharacterWithoutCp932FormBecomesUnderscore)
{
    TempDir dir;
    const auto source = dir.Write("smile😀.txt", {1, 2, 3});
    const auto container = EncryptOne(source, WithKey("secret"));
    fs::remove(source);
    ScriptedHost host;
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    host.Register(container);
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(ListDir(dir.path()), (Names{"smile_.txt", "smile😀.QAV"}));
}

// Replaces the stored (plain) name of a container.
void RewriteStoredName(const fs::path& container, const std::string& name)
{
    std::vector<uint8_t> raw;
    ASSERT_TRUE(ReadAtLeast(container, qav::kFixedHeaderSize, raw));
    ASSERT_GE(raw.size(), qav::kOffsetName + raw[qav::kOffsetNameLength]);
    const size_t oldLength = raw[qav::kOffsetNameLength];
    std::vector<uint8_t> rewritten(raw.begin(), raw.begin() + qav::kOffsetName);
    rewritten[qav::kOffsetNameLength] = uint8_t(name.size());
    rewritten.insert(rewritten.end(), name.begin(), name.end());
    rewritten.insert(rewritten.end(), raw.begin() + long(qav::kOffsetName + oldLength), raw.end());
    std::ofstream(container, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(rewritten.data()), long(rewritten.size()));
}

TEST(HeaderNames, StoredNameNeverLeavesTheOutputDirectory)
{
    const std::pair<std::string, std::string> cases[] = {
        {"../evil.txt", "evil.txt"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"C:\\Windows\\evil.txt", "evil.txt"},
        {"/etc/evil.txt", "evil.txt"},
        {"..", "box"}, // the container's base name
        {".", "box"},
        {"dir/", "box"},
        {std::string("ok.txt\0../x", 11), "ok.txt"},
        // Control characters: line feeds, terminal escapes, DEL.
        {"two\nlines.txt", "two_lines.txt"},
        {"\x1B]0;title\x07\x1B[2J.txt", "_]0;title__[2J.txt"},
        {"tab\there\x7F", "tab_here_"},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        TempDir top;
        fs::create_directories(top / "out" / "inner");
        const auto source = top.Write("out/inner/box.bin", RandomBytes(100, 11));
        const auto container = EncryptOne(source, WithKey("secret"));
        fs::remove(source);
        RewriteStoredName(container, stored);
        ScriptedHost host;
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
        host.Register(container);
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_EQ(host.list.Count(), 0);
        EXPECT_EQ(ListDir(top / "out" / "inner"), (Names{"box.QAV", expected}));
        EXPECT_EQ(ListDir(top / "out"), Names{"inner"});
        EXPECT_EQ(ListDir(top.path()), Names{"out"});
        EXPECT_EQ(ReadAll(top / "out" / "inner" / expected), RandomBytes(100, 11));
    }
}

// A name the header cannot keep as it is: the file is still encrypted, the
// user is told at once what it will come back as, and it does come back so.
TEST(HeaderNames, NameThatDoesNotSurviveTheHeaderIsAnnounced)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", ""}, // survives: no notice
        {"日本語ﾌｧｲﾙ.txt", ""},
        {"smile😀.txt", "smile_.txt"},     // no CP932 form
        {"bad\xFF.txt", "bad_.txt"},      // not UTF-8
        {"back\\slash.txt", "slash.txt"}, // "\\" separates a stored name
        {"C:drive.txt", "drive.txt"},     // a drive in front
        {"bell\x07.txt", "bell_.txt"},    // a control character
    };
    for (const auto& [name, back] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto source = dir.Write(name, RandomBytes(50, 19));
        ScriptedHost enc;
        enc.Register(source);
        ASSERT_EQ(RunJob(enc), FileJobResult::Done);
        EXPECT_EQ(enc.list.Count(), 0);
        EXPECT_TRUE(enc.messages.empty());
        if (back.empty()) {
            EXPECT_TRUE(enc.notices.empty());
        } else {
            ASSERT_EQ(enc.notices.size(), 1u);
            EXPECT_EQ(enc.notices[0].caption, "ﾌｧｲﾙ名の警告");
            EXPECT_EQ(enc.notices[0].text, "\"" + source.native() +
                                               "\"のﾌｧｲﾙ名はﾍｯﾀﾞにそのまま保存できません\n"
                                               "復号すると\"" +
                                               back + "\"になります");
        }
        fs::path container = dir.path() / "";
        MergeOutputPath(source, container, ".QAV");
        fs::remove(source);
        ScriptedHost dec;
        dec.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
        dec.Register(container);
        ASSERT_EQ(RunJob(dec), FileJobResult::Done);
        const std::string expected = back.empty() ? name : back;
        EXPECT_EQ(ListDir(dir.path()), (Names{container.filename().native(), expected}));
        EXPECT_EQ(ReadAll(dir / expected), RandomBytes(50, 19));
    }
}

TEST(HeaderNames, HeaderlessDecryptionDropsTheTrailingDot)
{
    const std::pair<std::string, std::string> cases[] = {
        {"data.QAV", "data"},
        {"a.b.QAV", "a.b"},
        {".QAV", "_"},  // no base name at all
        {"..QAV", "_"}, // "." alone
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::create_directory(dir / "src");
        const auto source = dir.Write("src/plain", RandomBytes(77, 12));
        JobSettings settings = WithKey("secret");
        settings.CBNoHeader = true;
        EncryptOne(source, settings);
        fs::rename(dir / "src" / "plain.QAV", dir / "src" / name);
        fs::remove(source);
        ScriptedHost host;
        host.settings = settings;
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
        host.settings.CBOnlyQav = false; // without header no row is a container
        host.Register(dir / "src" / name);
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        EXPECT_EQ(ListDir(dir / "src"), (Names{name, expected}));
        EXPECT_EQ(ReadAll(dir / "src" / expected), RandomBytes(77, 12));
    }
}

} // namespace
