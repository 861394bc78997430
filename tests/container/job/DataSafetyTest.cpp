// What a run does with the user's files around its main work: the permission
// bits of what it writes, the source it removes (only while it is the file
// that was read, unchanged, and never through a link), a cancel during the
// wipe, and the cause it gives for a failure.
#include "container/format/QavHeader.h"
#include "container/job/FileJob.h"
#include "container/job/internal/SourceRemoval.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TempDir.h"
#include "tests/container/job/ScriptedHost.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::EncryptOne;
using tessaro::test::InChild;
using tessaro::test::ListDir;
using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::RunJob;
using tessaro::test::ScriptedHost;
using tessaro::test::TempDir;
using tessaro::test::Umask;
using tessaro::test::WithKey;
namespace fs = std::filesystem;

namespace {

using Names = std::set<std::string>;

// The permission bits with setuid, setgid and sticky but without the file type. A symbolic link is
// followed, so the answer is that of its target.
mode_t ModeOf(const fs::path& path)
{
    // Zeroed first, so a path that cannot be examined gives mode 0, which matches no case in the
    // table below.
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// ---------------------------------------------------------------------------
// Permission bits, as gzip keeps them.

TEST(Permissions, ContainerTakesTheSourcesBitsAndTheDecryptedFileTheContainers)
{
    // Encrypts a file with given bits, removes it and decrypts the container, checking the bits
    // after each half. The format with a header and the one without must behave alike.
    struct Case
    {
        mode_t source, umask, container;
    };
    // The expected bits are the source's without the execute bits and without those the umask
    // takes away. For 0755 and umask 022, 0755 & 0666 is 0644 and the umask removes nothing more;
    // for 0644 and umask 077, 0600 is left.
    const Case cases[] = {
        {0600, 022, 0600}, // a private file stays private, both ways
        {0640, 022, 0640}, {0644, 022, 0644}, {0644, 077, 0600}, // never wider than a new file gets
        {0755, 022, 0644},                                       // a container is no program
        {0444, 022, 0444},
    };
    for (const bool noHeader : {false, true}) {
        for (const Case& c : cases) {
            // The trace shows the modes in decimal: 0600 appears as 384 and umask 022 as 18.
            SCOPED_TRACE(std::to_string(c.source) + " umask " + std::to_string(c.umask) +
                         (noHeader ? " without header" : ""));
            TempDir dir;
            // In force from here to the end of the case, so it applies to the encryption and the
            // decryption alike.
            const Umask mask(c.umask);
            const auto source = dir.Write("f.txt", RandomBytes(3000, 1));
            // The umask does not apply to chmod, so the source has exactly the bits of the case,
            // whatever it was created with.
            ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
            JobSettings settings = WithKey("secret");
            settings.CBNoHeader = noHeader;
            const auto container = EncryptOne(source, settings);
            EXPECT_EQ(ModeOf(container), c.container);

            ::chmod(source.c_str(), 0600);
            // The name must be free for the decrypted file, and the check that it exists must not
            // be met by the old source.
            fs::remove(source);
            ScriptedHost host;
            host.settings = settings;
            host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
            host.settings.CBOnlyQav = false; // without header no row is a container
            host.Register(container);
            ASSERT_EQ(RunJob(host), FileJobResult::Done);
            // Without a header no name is stored, so the output is called after the container
            // without its ending: "f.QAV" gives "f".
            const auto output = dir / (noHeader ? "f" : "f.txt");
            ASSERT_TRUE(fs::exists(output));
            EXPECT_EQ(ReadAll(output), RandomBytes(3000, 1));
            // Compared with the container, not with the first source. Execute bits lost on the way
            // in do not come back: 0755 returns as 0644.
            EXPECT_EQ(ModeOf(output), c.container);
        }
    }
}

// ---------------------------------------------------------------------------
// The source goes only while it is the file that was read, unchanged.

// True once the read-back of a stream is under way and has compared a part:
// the stream's progress reached 100, and a position of the read-back followed.
bool ReadBackUnderWay(const std::vector<int>& progress)
{
    // Without a 100 the search ends at the end of the list and the answer is false. {50, 100, 0,
    // 40} gives true through the 40; {50, 100, 0} gives false, as nothing has been compared yet.
    const auto full = std::find(progress.begin(), progress.end(), 100);
    return std::any_of(full, progress.end(), [](int p) { return p > 0 && p < 100; });
}

// The container is finished when the source changes, so it stays and the run counts as done. What
// must not happen is the removal of a source whose present contents are stored nowhere.
TEST(SourceChange, ChangeDuringTheReadBackKeepsTheSource)
{
    struct Case
    {
        const char* label;
        // Changes the source once the read-back has compared its first part.
        std::function<void(const fs::path& source)> change;
    };
    const Case cases[] = {
        {"Appended", [](const fs::path& s) { std::ofstream(s, std::ios::app) << "more"; }},
        {"RewrittenInPlace",
         [](const fs::path& s) {
             // Opened for reading and writing together, which keeps the contents; an output stream
             // alone would empty the file.
             std::fstream f(s, std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(100); // compared already
             const char b = char(f.get());
             // A stream needs a new position between reading and writing, and the read had moved
             // on to byte 101.
             f.seekp(100);
             // Flipping one bit makes sure that the byte differs, whatever the random data holds
             // there. The length stays the same.
             f.put(char(b ^ 1));
         }},
        {"ReplacedByAnotherFile",
         [](const fs::path& s) {
             // The new file is made beside the source and renamed over it, so the path stays the
             // same while the file behind it is a different one.
             std::ofstream(s.parent_path() / "other") << "another file";
             fs::rename(s.parent_path() / "other", s);
         }},
    };
    // 3 MiB, large enough for the read-back to report a position between 0 and 100 while it runs.
    const auto bytes = RandomBytes(3 << 20, 2);
    JobSettings settings = WithKey("secret");
    settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto source = dir.Write("f.bin", bytes);
        ScriptedHost host;
        host.settings = settings;
        host.settings.RadioDelete = RemovalChoice::Delete;
        host.Register(source);
        // The hook is called many times in a run; this keeps the change to a single one.
        bool changed = false;
        host.onEvents = [&](int) {
            if (!changed && ReadBackUnderWay(host.progress)) {
                c.change(source);
                changed = true;
            }
        };
        // A source that could not be removed does not make the run fail; it shows as a message.
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        // If the hook never found its moment, the checks below would say nothing about a change,
        // so the test stops here.
        ASSERT_TRUE(changed);
        ASSERT_TRUE(fs::exists(source));
        EXPECT_NE(ReadAll(source), bytes);      // changed, and kept as changed
        EXPECT_TRUE(fs::exists(dir / "f.QAV")); // it holds what was read
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "削除エラー");
        EXPECT_NE(host.messages[0].text.find("変更されたか、別のﾌｧｲﾙに置き換えられた"),
                  std::string::npos)
            << host.messages[0].text;
    }
}

// A source written while it is encrypted (cut, grown, or rewritten in place)
// is passed over with a message naming the file and what changed; no
// container is left under its name, the row stays listed and the run goes on.
TEST(SourceChange, ChangeDuringTheEncryptionFailsTheRow)
{
    // A change to the source and the part of the message that must explain it.
    struct Case
    {
        const char* label;
        std::function<void(const fs::path& source)> change;
        const char* why;
    };
    const Case cases[] = {
        {"Cut", [](const fs::path& s) { fs::resize_file(s, 1 << 20); }, "長さが変わりました"},
        {"Grown", [](const fs::path& s) { std::ofstream(s, std::ios::app) << "more"; },
         "長さが変わりました"},
        {"RewrittenInPlace",
         [](const fs::path& s) {
             std::fstream f(s, std::ios::in | std::ios::out | std::ios::binary);
             // The middle of the 6 MiB file. The length stays the same, so a comparison of sizes
             // alone would not notice this case.
             f.seekp(3 << 20);
             f.put('x');
         },
         "書き換えられました"},
    };
    // Large enough that the stream is still under way when its progress first moves above 0 and
    // the change is made.
    const auto bytes = RandomBytes(6 << 20, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto source = dir.Write("f.bin", bytes);
        ScriptedHost host;
        host.settings = WithKey("secret");
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
        host.Register(source);
        bool changed = false;
        host.onEvents = [&](int) {
            // Once the stream is under way: its progress has moved.
            if (!changed && !host.progress.empty() && host.progress.back() > 0) {
                c.change(source);
                changed = true;
            }
        };
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        ASSERT_TRUE(changed);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].caption, "検証エラー");
        // The message must quote the full path, so the user can tell which of several rows it
        // speaks of.
        EXPECT_NE(host.messages[0].text.find("\"" + source.native() + "\"の暗号化結果を"),
                  std::string::npos)
            << host.messages[0].text;
        EXPECT_NE(host.messages[0].text.find(c.why), std::string::npos) << host.messages[0].text;
        // The complete listing, so a leftover under any temporary name fails the test as well as a
        // container would.
        EXPECT_EQ(ListDir(dir.path()), Names{"f.bin"});
        EXPECT_EQ(host.list.Count(), 1);
        // The host must not be told of an output that was given up.
        EXPECT_TRUE(host.named.empty());
    }
}

// Every output the run names is told to the host once it is there, also
// those of sources kept, which the run names together after their rows.
TEST(OutputNamed, EveryOutputIsToldOnceItHasItsName)
{
    // Both choices are run because outputs get their names at different moments: with sources
    // kept, together after the rows; otherwise one by one.
    for (const auto removal : {RemovalChoice::Keep, RemovalChoice::Delete}) {
        SCOPED_TRACE(int(removal));
        TempDir dir;
        ScriptedHost host;
        host.settings = WithKey("secret");
        host.settings.RadioSelED = tessaro::container::ExecuteMode::Encrypt;
        host.settings.RadioDelete = removal;
        for (int i = 0; i < 5; ++i) {
            // The index is also the seed, so the files differ in their contents.
            host.Register(dir.Write("f" + std::to_string(i) + ".bin", RandomBytes(1000, i)));
        }
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        // Five reports, and each of the five expected names found among them below: together this
        // means that each output is told exactly once.
        ASSERT_EQ(host.named.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            const fs::path output = dir / ("f" + std::to_string(i) + ".QAV");
            // Looked up by path, since the order of the reports is not part of what is checked.
            const auto told = std::find_if(host.named.begin(), host.named.end(),
                                           [&](const auto& n) { return n.first == output; });
            ASSERT_NE(told, host.named.end()) << output;
            // Recorded at the moment of the report. Looking at the disk now would not show a
            // report that came too early.
            EXPECT_TRUE(told->second) << output; // there when told
        }
    }
}

// The decryption counterpart: the container is the source here. It has changed since it was read,
// so it stays, while the finished output is kept.
TEST(SourceChange, ContainerChangedDuringItsDecryptionStays)
{
    TempDir dir;
    const auto container =
        EncryptOne(dir.Write("f.bin", RandomBytes(1 << 20, 3)), WithKey("secret"));
    // Frees the name stored in the container, so the output can take it without a question to the
    // host.
    fs::remove(dir / "f.bin");
    ScriptedHost host;
    // The host keeps its own default key settings, which must match the "secret" used for the
    // container above.
    host.settings.RadioSelED = tessaro::container::ExecuteMode::Decrypt;
    host.settings.RadioDelete = RemovalChoice::Delete;
    host.Register(container);
    host.onEvents = [&](int pass) {
        if (pass == 1) {
            // Done at one pass only, so the container grows a single time.
            std::ofstream(container, std::ios::app) << "appended";
        }
    };
    EXPECT_EQ(RunJob(host), FileJobResult::Done);
    EXPECT_TRUE(fs::exists(container));
    ASSERT_TRUE(fs::exists(dir / "f.bin"));
    // The output must be whole: the bytes appended behind the container's end do not find their
    // way into it.
    EXPECT_EQ(ReadAll(dir / "f.bin"), RandomBytes(1 << 20, 3));
    ASSERT_EQ(host.messages.size(), 1u);
    // The message must also say that the decryption itself is done, so that nobody takes the
    // notice for a failed row.
    EXPECT_NE(host.messages[0].text.find("復号化は済んでいます"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Wiping never reaches beyond the file in the tree.

TEST(Wipe, NeverThroughALinkNorOverAnotherName)
{
    // A way for the source to be tied to data elsewhere, the removal chosen, and whether the name
    // in the tree survives and the user is told.
    struct Case
    {
        const char* label;
        bool symbolic; // the source is a symbolic link to the file outside; else a second name
        RemovalChoice choice;
        bool sourceStays;
        bool told;
    };
    // Overwriting reaches the data itself, and through a link or second name that data belongs to
    // another path as well, so the wipe is refused with a message. Plain deletion takes away just
    // one name and may go on.
    const Case cases[] = {
        {"SymbolicLinkWiped", true, RemovalChoice::Wipe, true, true},
        {"HardLinkWiped", false, RemovalChoice::Wipe, true, true},
        {"SymbolicLinkDeleted", true, RemovalChoice::Delete, false, false}, // the link alone goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::create_directory(dir / "tree");
        fs::create_directory(dir / "outside");
        const auto bytes = RandomBytes(5000, 4);
        const auto target = dir.Write("outside/data.bin", bytes);
        const auto source = dir / "tree" / "data.bin";
        if (c.symbolic) {
            fs::create_symlink(target, source);
        } else {
            fs::create_hard_link(target, source);
        }
        ScriptedHost host;
        host.settings.RadioDelete = c.choice;
        host.Register(source);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        // A wipe prints the size of its file, as the cancel test below relies on, so silence shows
        // that none was started.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), ""); // nothing overwritten
        ASSERT_TRUE(fs::exists(target));
        EXPECT_EQ(ReadAll(target), bytes);
        // Asks about the link itself. A plain exists() would follow it and answer for the target.
        EXPECT_EQ(fs::exists(fs::symlink_status(source)), c.sourceStays);
        // The refusal concerns the removal alone; the container has been made.
        EXPECT_TRUE(fs::exists(dir / "tree" / "data.QAV"));
        ASSERT_EQ(host.messages.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_NE(host.messages[0].text.find(source.native()), std::string::npos);
            // The two kinds of link have their own wording, so the user learns which one stood in
            // the way.
            EXPECT_NE(host.messages[0].text.find(c.symbolic ? "ｼﾝﾎﾞﾘｯｸﾘﾝｸ" : "ﾊｰﾄﾞﾘﾝｸ"),
                      std::string::npos)
                << host.messages[0].text;
        }
    }
}

// ---------------------------------------------------------------------------
// The cancel command during the wipe.

TEST(Wipe, CancelLeavesTheFileEncryptedPartlyOverwrittenAndSaysSo)
{
    // Both requests break off the running wipe. They differ in what becomes of the next row, which
    // is why a second file is registered.
    for (const auto cancel :
         {tessaro::engine::CancelRequest::StopAll, tessaro::engine::CancelRequest::SkipFile}) {
        SCOPED_TRACE(int(cancel));
        TempDir dir;
        // 3 << 20 is 3145728 bytes, the number expected in the output below, and enough for a
        // cancel to arrive before the wipe reaches the end.
        const auto bytes = RandomBytes(3 << 20, 5);
        const auto source = dir.Write("big.bin", bytes);
        const auto next = dir.Write("next.bin", {1, 2, 3});
        ScriptedHost host;
        host.settings.RadioDelete = RemovalChoice::Wipe;
        host.Register(source);
        host.Register(next);
        bool given = false;
        host.onEvents = [&](int) {
            // The first row has left the list: its container is in place, the
            // wipe runs.
            if (!given && host.list.Count() == 1) {
                // Set on the job from inside its own event call, as a click on a cancel button
                // would do while the run is going on.
                host.currentJob->Cancel = cancel;
                given = true;
            }
        };
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunJob(host), FileJobResult::Done);
        // With "this file" the next one is wiped too.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  cancel == tessaro::engine::CancelRequest::SkipFile
                      ? "in_file_size = 3145728\nin_file_size = 3\n"
                      : "in_file_size = 3145728\n");
        EXPECT_TRUE(given);
        EXPECT_TRUE(fs::exists(dir / "big.QAV"));
        // Partly overwritten, and still there to be wiped again.
        ASSERT_TRUE(fs::exists(source));
        const auto left = ReadAll(source);
        // The size must be unchanged before single bytes are looked at; a wipe that was broken off
        // must not shorten the file.
        ASSERT_EQ(left.size(), bytes.size());
        EXPECT_EQ(left[0], 0x00);
        EXPECT_EQ(left[1], 0xFF);
        // The first bytes carry the overwriting pattern and the last one is still the original, so
        // the wipe had begun and stopped before the end.
        EXPECT_EQ(left.back(), bytes.back());
        // At least one, as further messages are allowed; the one about the wipe must come first.
        ASSERT_GE(host.messages.size(), 1u);
        EXPECT_NE(host.messages[0].text.find("上書き消去を中止しました"), std::string::npos);
        // The notice names the finished container, so the user knows that the damaged source is
        // not the last copy.
        EXPECT_NE(
            host.messages[0].text.find("暗号化は済んでいます: \"" + (dir / "big.QAV").native()),
            std::string::npos)
            << host.messages[0].text;
        if (cancel ==
            tessaro::engine::CancelRequest::SkipFile) { // this file only: the next one is done
            EXPECT_EQ(host.list.Count(), 0);
            EXPECT_FALSE(fs::exists(next));
            EXPECT_TRUE(fs::exists(dir / "next.QAV"));
        } else { // everything: the run stops here
            // The first row left the list when its container was in place; the second was not
            // begun and stays for a later run.
            EXPECT_EQ(host.RowPaths(), std::vector<fs::path>{next});
            EXPECT_FALSE(fs::exists(dir / "next.QAV"));
        }
    }
}

// ---------------------------------------------------------------------------
// A failure comes with its cause: the file and what the system said.

struct CauseCase
{
    // Also the suffix of the test's name, so letters and digits without spaces.
    const char* label;
    FileJobResult code;
    // Sets the run up in `dir`, which holds "f.txt" registered in `host`;
    // returns the path the cause must name.
    std::function<fs::path(const TempDir& dir, ScriptedHost& host)> setup;
    // The errno of the failed call, or 0 where the program itself refused and the system reported
    // nothing.
    int error;
    // The program's own words, compared exactly. Empty where the path and the system's message say
    // enough.
    const char* text;
};

// The case's name where a test is listed, not its bytes.
void PrintTo(const CauseCase& c, std::ostream* os)
{
    *os << c.label;
}

class Cause : public ::testing::TestWithParam<CauseCase>
{
};

// Runs one failure and checks the report part by part, then the sentence made from it: the path in
// front and, where there is an errno, the system's message at the end.
TEST_P(Cause, NamesTheFileAndTheError)
{
    const CauseCase& c = GetParam();
    TempDir dir;
    const auto source = dir.Write("f.txt", RandomBytes(50000, 6));
    ScriptedHost host;
    // Registered before the setup runs, so a case can remove or replace the file behind a row that
    // is already listed.
    host.Register(source);
    const fs::path path = c.setup(dir, host);
    JobReport report;
    // The result comes back twice, as the return value and in the report, and both must agree.
    EXPECT_EQ(RunFileJob(host, report), c.code);
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.cause.path, path);
    EXPECT_EQ(report.cause.error, c.error);
    EXPECT_EQ(report.cause.text, c.text);
    const std::string described = report.cause.Describe();
    EXPECT_TRUE(described.starts_with(path.native())) << described;
    // With error 0 there is no system message to look for, so only the start of the sentence is
    // checked.
    if (c.error != 0) {
        EXPECT_TRUE(described.ends_with(": " + std::string(std::strerror(c.error)))) << described;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Cause,
    ::testing::Values(CauseCase{"OutputDirectoryMissing", FileJobResult::BadOutputDir,
                                [](const TempDir& d, ScriptedHost& h) {
                                    h.settings.RadioDirIn = true;
                                    h.settings.EditOutDir = (d / "missing").native();
                                    return d / "missing";
                                },
                                ENOENT, ""},
                      CauseCase{"OutputDirectoryIsAFile", FileJobResult::BadOutputDir,
                                [](const TempDir& d, ScriptedHost& h) {
                                    // The output directory is an existing regular file, so the
                                    // error must be ENOTDIR and not ENOENT as in the case before.
                                    h.settings.RadioDirIn = true;
                                    h.settings.EditOutDir = (d / "f.txt").native();
                                    return d / "f.txt";
                                },
                                ENOTDIR, ""},
                      CauseCase{"KeyFileMissing", FileJobResult::KeyFileUnusable,
                                [](const TempDir& d, ScriptedHost& h) {
                                    h.settings.RadioKeyInput =
                                        tessaro::engine::KeyInputMethod::KeyFile;
                                    h.settings.EditKeyFile = (d / "no-key").native();
                                    return d / "no-key";
                                },
                                ENOENT, "開けません"},
                      CauseCase{"SourceBecameADirectory", FileJobResult::ReadFailed,
                                [](const TempDir& d, ScriptedHost&) {
                                    fs::remove(d / "f.txt");
                                    // The path still exists, so the system reports no error for
                                    // it. The program has to notice by itself that this is no
                                    // regular file.
                                    fs::create_directory(d / "f.txt");
                                    return d / "f.txt";
                                },
                                0, "通常のﾌｧｲﾙではありません"},
                      CauseCase{"SourceGone", FileJobResult::ReadFailed,
                                [](const TempDir& d, ScriptedHost&) {
                                    fs::remove(d / "f.txt");
                                    return d / "f.txt";
                                },
                                ENOENT, ""},
                      CauseCase{"OutputCannotBeCreated", FileJobResult::WriteFailed,
                                [](const TempDir& d, ScriptedHost& h) {
                                    // The answer to the name question names a
                                    // missing directory.
                                    std::ofstream(d / "f.QAV") << "taken";
                                    // A relative answer counts from the source's directory, as the
                                    // path returned below shows. The file "f.QAV" written before
                                    // it is what makes the run ask for a name.
                                    h.nameAnswers.push_back("missing/f.QAV");
                                    return d / "missing" / "f.QAV";
                                },
                                ENOENT, ""},
                      CauseCase{"WrongKey", FileJobResult::WrongKey,
                                [](const TempDir& d, ScriptedHost& h) {
                                    const auto container =
                                        EncryptOne(d / "f.txt", WithKey("right"));
                                    // The row for "f.txt" was registered before the setup and must
                                    // go, or it would be run as well.
                                    h.ClearRows();
                                    h.Register(container);
                                    h.settings.RadioSelED =
                                        tessaro::container::ExecuteMode::Decrypt;
                                    // The key fits the settings but not the container, so the
                                    // cause has the container's path and neither an errno nor a
                                    // text.
                                    h.settings.EditKeyText = "wrong";
                                    return container;
                                },
                                0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Makes the output break off in the middle of writing, unlike the cases above, and expects the
// cause to name the output, not the source.
TEST(Cause, FullDiskNamesTheOutputAndFileTooLarge)
{
    for (const bool withHeader : {true, false}) {
        SCOPED_TRACE(withHeader ? "with header" : "without header");
        TempDir dir;
        const auto source = dir.Write("big.bin", RandomBytes(100000, 7));
        // The run takes place in a child process. Failed expectations there would not reach this
        // one, so all conditions are folded into the exit code: 0 when they hold, 1 otherwise.
        const auto end = InChild(
            [&] {
                ScriptedHost host;
                host.settings.CBNoHeader = !withHeader;
                host.Register(source);
                JobReport report;
                const FileJobResult code = RunFileJob(host, report);
                // The path is the final name "big.QAV", the one the user knows, and the sentence
                // is compared whole.
                return code == FileJobResult::WriteFailed && report.cause.path == dir / "big.QAV" &&
                               report.cause.error == EFBIG &&
                               report.cause.Describe() ==
                                   (dir / "big.QAV").native() + ": File too large"
                           ? 0
                           : 1;
            },
            30000);
        EXPECT_EQ(end.exitCode, 0);
        // The source is still there and no part of the broken output is left, under its own or any
        // other name.
        EXPECT_EQ(ListDir(dir.path()), Names{"big.bin"});
    }
}

} // namespace
