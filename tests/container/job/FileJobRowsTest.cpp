// Runs over several rows: modes, pass-over rules, collisions, a row's record
// when it is skipped, and the end of a run in the middle.
// Each test runs the file job over temporary directories, scripted through
// the host, and asserts the files on disk and the rows left in the list.

#include "container/format/QavFormat.h"
#include "container/job/FileJob.h"
#include "engine/KeyMaterial.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/FileJobFixtures.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::ListDir;
using tessaro::test::MakeContainer;
using tessaro::test::Names;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::ReadAtLeast;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Several rows: modes, pass-over rules, the end of a run in the middle.

class Rows : public ::testing::Test
{
protected:
    // The seed comes from the name's length and the size, so the content is repeatable, but names
    // of equal length and size get the same bytes: a.txt and c.txt both use seed 3005.
    fs::path Plain(const std::string& name, size_t size = 3000)
    {
        return dir.Write(name, RandomBytes(size, uint32_t(name.size() + size)));
    }

    // GoogleTest builds a new fixture for every test, so directory, settings and rows do not carry
    // over. Tests that loop over cases make their own pair per case for the same reason.
    TempDir dir;
    ScriptedHost host;
};

// Rows are worked in list order. The first is finished and leaves the list; the failing second row
// stays together with the untouched third, and ending with a code does not undo a.QAV.
TEST_F(Rows, SecondRowEndingTheRunLeavesItAndTheThird)
{
    const auto wrong = MakeContainer(dir, "other key"); // made.QAV
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    host.Register(Plain("a.txt"));
    host.Register(wrong);
    host.Register(Plain("c.txt"));
    EXPECT_EQ(RunJob(host), FileJobResult::WrongKey);
    EXPECT_EQ(host.RowPaths(), (std::vector<fs::path>{wrong, dir / "c.txt"}));
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.QAV", "a.txt", "c.txt", "made.QAV"}));
}

TEST_F(Rows, AutomaticModeDecryptsContainersAndEncryptsTheRest)
{
    // The key text has to be the one the scripted host starts with, or the run would end with
    // WrongKey.
    const auto container = MakeContainer(dir, "secret");
    const auto plain = Plain("plain.txt");
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    host.Register(container);
    host.Register(plain);
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(host.list.Count(), 0);
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "made.txt", "plain.QAV", "plain.txt"}));
    // 3000 bytes with seed 2 are the content that MakeContainer encrypts, so length and seed here
    // have to follow that helper.
    EXPECT_EQ(ReadAll(dir / "made.txt"), RandomBytes(3000, 2));
}

TEST_F(Rows, PassOverRules)
{
    struct Case
    {
        const char* label;
        // Applied after the row is registered, since one case selects row 0, and after CBDontQav
        // and CBOnlyQav were switched off.
        std::function<void(ScriptedHost&)> settings;
        bool container; // the row is a container (made.QAV) or plain.txt
        bool processed; // the row left the list
        size_t messages;
        // The file itself stays a normal container: the version rule goes by the row's text, not
        // by the bytes on disk.
        std::string typeText; // replaces the row's type text when not empty
    };
    const Case cases[] = {
        {"DontQavPassesContainersOnEncryption",
         [](ScriptedHost& h) {
             h.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
             h.settings.CBDontQav = true;
         },
         true, false, 0, ""},
        {"OnlyQavPassesPlainFilesOnDecryption",
         [](ScriptedHost& h) {
             h.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
             h.settings.CBOnlyQav = true;
         },
         false, false, 0, ""},
        {"SelectPassesUnselectedRows", [](ScriptedHost& h) { h.settings.CBSelect = true; }, false,
         false, 0, ""},
        {"SelectedRowIsProcessed",
         [](ScriptedHost& h) {
             h.settings.CBSelect = true;
             h.list.SetSelected(0, true);
         },
         false, true, 0, ""},
        {"OtherHeaderVersionIsPassedWithAMessage",
         [](ScriptedHost& h) {
             h.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
         },
         true, false, 1, "QAV02"},
        {"WithoutHeaderTheVersionIsNotLookedAt",
         [](ScriptedHost& h) {
             h.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
             h.settings.CBNoHeader = true;
             h.settings.CBAutoRen = true; // its new name is made.QAV too
         },
         true, true, 0, "QAV02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        ScriptedHost h;
        const auto path = c.container ? MakeContainer(local, "secret")
                                      : local.Write("plain.txt", RandomBytes(100, 3));
        h.Register(path);
        if (!c.typeText.empty()) {
            h.list.Row(0).typeText = c.typeText;
        }
        // Each case turns on the rule it shows.
        h.settings.CBDontQav = false;
        h.settings.CBOnlyQav = false;
        c.settings(h);
        const Names before = ListDir(local.path());
        // Passing over a row is no error: the run ends with Done in every case, and the list, the
        // messages and the directory tell the cases apart.
        EXPECT_EQ(RunJob(h), FileJobResult::Done);
        EXPECT_EQ(h.list.Count() == 0, c.processed);
        ASSERT_EQ(h.messages.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(h.messages[0].text, "このﾊﾞｰｼﾞｮﾝでは復号できません");
            EXPECT_EQ(h.messages[0].caption, "ﾍｯﾀﾞﾊﾞｰｼﾞｮﾝｴﾗｰ");
            EXPECT_EQ(h.messages[0].icon, MessageIcon::Exclamation);
        }
        if (!c.processed) {
            EXPECT_EQ(ListDir(local.path()), before);
        } else {
            // One more file: the output is added and the source is kept.
            EXPECT_EQ(ListDir(local.path()).size(), before.size() + 1);
        }
    }
}

TEST_F(Rows, ContainerEncryptedAgainGetsANewNameAndKeepsTheOldOne)
{
    const auto container = MakeContainer(dir, "secret");
    const auto old = ReadAll(container);
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
    host.settings.CBDontQav = false;
    // The output would be called made.QAV like its source, so the automatic rename is needed to
    // reach made~0.QAV without a question.
    host.settings.CBAutoRen = true;
    host.Register(container);
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "made~0.QAV"}));
    EXPECT_EQ(ReadAll(container), old);
    std::vector<uint8_t> outer;
    // The name field starts at 26 and "made.QAV" has 8 characters, so 34 bytes are enough to read
    // it.
    ASSERT_TRUE(ReadAtLeast(dir / "made~0.QAV", 34, outer));
    EXPECT_EQ(std::string(outer.begin() + 26, outer.begin() + 34), "made.QAV");
}

TEST_F(Rows, FormatQuestionForUnknownFlags)
{
    for (const int answer : {mrOk, mrCancel}) {
        SCOPED_TRACE(answer);
        TempDir local;
        const auto container = MakeContainer(local, "secret");
        {
            // Opening for reading and writing keeps the existing bytes, while writing alone would
            // truncate the file. The enclosing block closes the stream, so the changed byte is on
            // disk before the row is registered.
            std::fstream f(container, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(qav::kOffsetFlags);
            f.put(char(0x17)); // bit 4 set
        }
        ScriptedHost h;
        h.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
        h.Register(container);
        h.messageAnswers.push_back(answer);
        EXPECT_EQ(RunJob(h), FileJobResult::Done);
        ASSERT_EQ(h.messages.size(), 1u);
        EXPECT_EQ(h.messages[0].text,
                  "このバージョンでは未対応形式です。\n強制的に処理を続けますか?");
        EXPECT_EQ(h.messages[0].caption, "ヘッダ形式エラー");
        EXPECT_EQ(h.messages[0].icon, MessageIcon::Information);
        EXPECT_EQ(h.messages[0].buttons, MessageButtons::OkCancel);
        if (answer == mrOk) {
            EXPECT_EQ(h.list.Count(), 0);
            // Nothing but the flag byte was changed, so going on despite it yields the original
            // data. Cancelling passes over the row instead.
            EXPECT_EQ(ReadAll(local / "made.txt"), RandomBytes(3000, 2));
        } else {
            EXPECT_EQ(h.list.Count(), 1);
            EXPECT_EQ(ListDir(local.path()), Names{"made.QAV"});
        }
    }
}

TEST_F(Rows, CancelThisFileOrEverything)
{
    // Three files of three chunks: each stream pumps events once, after its
    // second chunk, so pass 2 falls into the second file.
    for (const auto cancel :
         {tessaro::engine::CancelRequest::SkipFile, tessaro::engine::CancelRequest::StopAll}) {
        SCOPED_TRACE(int(cancel));
        TempDir local;
        ScriptedHost h;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
            h.Register(local.Write(name, RandomBytes(50000, 9)));
        }
        std::vector<bool> jobSeen;
        // 50000 bytes are chunks of 20480, 20480 and 9040. With one pass per file, a.bin is
        // finished by pass 2 and c.bin is not yet begun.
        h.onEvents = [&](int pass) {
            jobSeen.push_back(h.currentJob != nullptr);
            if (pass == 2) {
                h.currentJob->Cancel = cancel;
            }
        };
        EXPECT_EQ(RunJob(h), FileJobResult::Done);
        EXPECT_TRUE(std::all_of(jobSeen.begin(), jobSeen.end(), [](bool b) { return b; }));
        // The job is announced to the host once for the whole run and withdrawn at its end, not
        // anew for each file.
        EXPECT_EQ(h.currentJobSet, (std::vector<bool>{true, false}));
        // Skipping affects just b.bin: its partial output is removed, its row stays, and c.bin is
        // still encrypted. Stopping leaves c.bin untouched as well.
        if (cancel == tessaro::engine::CancelRequest::SkipFile) {
            EXPECT_EQ(h.RowPaths(), std::vector<fs::path>{local / "b.bin"});
            EXPECT_EQ(ListDir(local.path()), (Names{"a.QAV", "a.bin", "b.bin", "c.QAV", "c.bin"}));
        } else {
            EXPECT_EQ(h.RowPaths(), (std::vector<fs::path>{local / "b.bin", local / "c.bin"}));
            EXPECT_EQ(ListDir(local.path()), (Names{"a.QAV", "a.bin", "b.bin", "c.bin"}));
        }
        EXPECT_EQ(h.progress.back(), 0);
    }
}

TEST_F(Rows, StatusPanelNamesTheFileAndIsEmptiedAfterwards)
{
    host.Register(Plain("a.txt"));
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"\"a.txt\"を処理中", ""}));
}

// ---------------------------------------------------------------------------
// Collisions within a run.

TEST_F(Rows, AutomaticRenamingInARun)
{
    std::ofstream(dir / "a.QAV") << "taken";
    std::ofstream(dir / "a~0.QAV") << "taken";
    host.settings.CBAutoRen = true;
    host.Register(Plain("a.txt"));
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.QAV", "a.txt", "a~0.QAV", "a~1.QAV"}));
    // No name was offered, so the run went from a.QAV over a~0.QAV to a~1.QAV without asking.
    EXPECT_TRUE(host.offeredNames.empty());
}

TEST_F(Rows, NameQuestionComesBackUntilFreeAndSkipPassesOver)
{
    std::ofstream(dir / "a.QAV") << "taken";
    std::ofstream(dir / "b.QAV") << "taken";
    host.Register(Plain("a.txt"));
    host.Register(Plain("c.txt"));
    std::ofstream(dir / "c.QAV") << "taken";
    // The answers are used in order. For a.txt, b.QAV turns out to be taken too, so the question
    // returns and new.QAV is free. The empty answer goes to c.txt, whose output c.QAV is taken,
    // and passes it over.
    host.nameAnswers = {"b.QAV", "new.QAV", std::nullopt};
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(host.offeredNames, (std::vector<std::string>{"a.QAV", "b.QAV", "c.QAV"}));
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{dir / "c.txt"});
    EXPECT_EQ(ListDir(dir.path()), (Names{"a.QAV", "a.txt", "b.QAV", "c.QAV", "c.txt", "new.QAV"}));
    // The header takes 26 bytes plus 5 for "a.txt"; 3000 is 375 blocks of 8, so no padding is
    // added and the size is 3031.
    EXPECT_EQ(ReadAll(dir / "new.QAV").size(), 26 + 5 + 3000u);
}

using Names = std::set<std::string>;

// Three chunks: the stream lets events run once, after its second chunk.
constexpr size_t kThreeChunks = 50000;

// An encryption run over `host`'s rows in which the user skips the file at
// the first event pass.
void EncryptAndSkip(ScriptedHost& host)
{
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
    host.onEvents = [&host](int pass) {
        if (pass == 1) {
            host.currentJob->Cancel = tessaro::engine::CancelRequest::SkipFile; // "this file"
        }
    };
    ASSERT_EQ(RunJob(host), FileJobResult::Done);
    // A skipped row has to stay, since the callers run the same row again.
    ASSERT_EQ(host.list.Count(), 1);
    // Cleared because the callers start a second run on the same host, which must not be cancelled
    // by this callback.
    host.onEvents = nullptr;
}

// The second run decrypts from the row registered before the first one. It succeeds only if the
// first run left the row's record of the header as it was.
TEST(RowRecord, SkippedEncryptionOfAContainerLeavesItsHeaderAsRegistered)
{
    TempDir dir;
    const auto bytes = RandomBytes(kThreeChunks, 21);
    const auto container = EncryptOne(dir.Write("made.txt", bytes), WithKey("secret"));
    // With made.txt gone, its name is free for the decrypted file, and its content can then only
    // come from the container.
    fs::remove(dir / "made.txt");

    // Encrypting the container again is begun and skipped; the row stays.
    ScriptedHost host;
    host.settings.CBAutoRen = true;
    host.Register(container);
    EncryptAndSkip(host);
    EXPECT_EQ(ListDir(dir.path()), Names{"made.QAV"});

    // The same row, decrypted now, gives the original file.
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Automatic;
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_EQ(host.list.Count(), 0);
    EXPECT_EQ(ListDir(dir.path()), (Names{"made.QAV", "made.txt"}));
    EXPECT_EQ(ReadAll(dir / "made.txt"), bytes);
}

// The row was never a container, so after a skipped encryption it must not look as if it had a
// header, or the decryption could pass the key check.
TEST(RowRecord, SkippedEncryptionOfAPlainFileStillFailsTheKeyCheck)
{
    TempDir dir;
    const auto bytes = RandomBytes(kThreeChunks, 22);
    const auto source = dir.Write("plain.txt", bytes);
    ScriptedHost host;
    host.Register(source);
    EncryptAndSkip(host);

    // Decrypting a file that is no container, with every row taken: the key
    // check finds no header and ends the run; nothing is written or removed.
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    host.settings.CBOnlyQav = false;
    // The choice to delete makes the test stricter: a run that took the row as done would remove
    // the source.
    host.settings.RadioDelete = tessaro::container::RemovalChoice::Delete;
    EXPECT_EQ(RunJob(host), FileJobResult::WrongKey);
    EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{source});
    EXPECT_EQ(ListDir(dir.path()), Names{"plain.txt"});
    EXPECT_EQ(ReadAll(source), bytes);
}

// Writes `value` as the recorded data length of `container`.

} // namespace
