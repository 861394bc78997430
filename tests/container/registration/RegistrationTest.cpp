// The registration list without widgets: rows, the duplicate rule, the
// directory scan and the texts of the information page.
#include "container/registration/Registration.h"
#include "container/format/QavHeader.h"
#include "container/registration/FileInfo.h"
#include "container/registration/FileList.h"
#include "tests/common/TempDir.h"
#include "tests/common/WithoutRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaro::container;
using tessaro::test::TempDir;

namespace {

TEST(SizeTextTest, GroupsAndAligns)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "            0"},
        {999, "          999"},
        {1000, "        1,000"},
        {1234567, "    1,234,567"},
        {2147483647, "2,147,483,647"},
        {4294967296, "4,294,967,296"},
        {1000000000000, "1,000,000,000,000"},
    };
    for (const auto& [size, text] : cases) {
        EXPECT_EQ(SizeText(size), text) << size;
    }
}

// Records what a scan shows and when it lets events run.
class RecordingRegistrationHost final : public RegistrationHost
{
public:
    void SetStatusText(std::string_view text) override { log.push_back(std::string(text)); }
    void ProcessEvents() override { log.push_back("<events>"); }
    void SetScanning(bool scanning) override { log.push_back(scanning ? "<lock>" : "<unlock>"); }
    void PassedOver(const PassedOverPath& passed) override { passedOver.push_back(passed); }
    std::vector<std::string> log;
    std::vector<PassedOverPath> passedOver;
};

std::vector<std::string> Captions(const FileList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        out.push_back(list.Row(i).FullPath());
    }
    return out;
}

TEST(FileListTest, DuplicateRuleLooksOnlyAtEarlierBatches)
{
    TempDir dir;
    const auto a = dir.Write("a.txt", {1}), b = dir.Write("b.txt", {2, 3});
    FileList list;
    EXPECT_TRUE(list.RegisterFile(a, list.Count()));
    EXPECT_FALSE(list.RegisterFile(a, list.Count()));
    // The same file by another spelling of its path.
    EXPECT_FALSE(list.RegisterFile(dir.path() / "." / "a.txt", list.Count()));
    // Within one batch (count taken before it) only earlier rows count.
    const int before = list.Count();
    EXPECT_TRUE(list.RegisterFile(b, before));
    EXPECT_TRUE(list.RegisterFile(b, before));
    EXPECT_FALSE(list.RegisterFile(b, list.Count()));
    EXPECT_EQ(list.Count(), 3);
    // A removed row no longer blocks its file.
    list.RemoveRow(0);
    EXPECT_TRUE(list.RegisterFile(a, list.Count()));
    EXPECT_EQ(list.Count(), 3);
}

TEST(FileListTest, RemovedRowsNoLongerBlockTheirFilesAndTheOthersStillDo)
{
    // Enough rows for the index to grow several times and hold runs of
    // neighbouring slots; then every third row is removed.
    FileList list;
    const std::string dir = "/nowhere/";
    const FileStart none;
    constexpr int kRows = 3000;
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(list.RegisterFound(dir, "f" + std::to_string(i), 0, 0, list.Count(), none));
    }
    for (int i = 0; i < list.Count(); ++i) {
        list.SetSelected(i, std::stoi(list.Row(i).caption.substr(1)) % 3 == 0);
    }
    EXPECT_EQ(list.RemoveSelected(), kRows / 3);
    // The rows left still block their files; then the removed ones register
    // again.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kRows; ++i) {
            const bool removed = i % 3 == 0;
            if (removed == (pass == 1)) {
                EXPECT_EQ(
                    list.RegisterFound(dir, "f" + std::to_string(i), 0, 0, list.Count(), none),
                    removed)
                    << i;
            }
        }
    }
    EXPECT_EQ(list.Count(), kRows);
    // The same name in another directory is another file.
    EXPECT_TRUE(list.RegisterFound("/elsewhere/", "f1", 0, 0, list.Count(), none));
}

// Rows that name the same file (a count of 0 lets every copy in): the
// duplicate rule looks at the earliest of them still listed, wherever the
// others are removed from.
TEST(FileListTest, CopiesOfOneFileCountFromTheEarliestStillListed)
{
    FileList list;
    const std::string dir = "/nowhere/";
    const FileStart none;
    const auto add = [&](const std::string& name, int count) {
        return list.RegisterFound(dir, name, 0, 0, count, none);
    };
    ASSERT_TRUE(add("g", 0));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(add("f", 0));
        ASSERT_TRUE(add("h" + std::to_string(i), 0)); // other files between them
    }
    // Rows: g f h0 f h1 f h2 f h3 f h4
    EXPECT_FALSE(add("f", list.Count()));
    EXPECT_TRUE(add("f", 1)) << "only g counts"; // a sixth copy, at the end
    EXPECT_FALSE(add("f", 2));
    const auto removeRowsNamed = [&](const std::string& name, int howMany, bool fromTheEnd) {
        for (int n = 0; n < howMany; ++n) {
            for (int k = 0; k < list.Count(); ++k) {
                const int i = fromTheEnd ? list.Count() - 1 - k : k;
                if (list.Row(i).caption == name) {
                    list.RemoveRow(i);
                    break;
                }
            }
        }
    };
    // The earliest copy goes: the next one (now row 2, behind g and h0)
    // blocks from a count of 3 on.
    removeRowsNamed("f", 1, false);
    EXPECT_TRUE(add("f", 2));
    EXPECT_FALSE(add("f", 3));
    // From the end and from the middle, until none is left.
    removeRowsNamed("f", 2, true);
    // Rows: g h0 f h1 f h2 f h3 f h4; a copy in the middle goes.
    ASSERT_EQ(list.Row(4).caption, "f");
    list.RemoveRow(4);
    EXPECT_FALSE(add("f", 3));
    int copies = 0;
    for (int i = 0; i < list.Count(); ++i) {
        copies += list.Row(i).caption == "f" ? 1 : 0;
    }
    removeRowsNamed("f", copies, false);
    EXPECT_TRUE(add("f", list.Count()));
    // The other files kept their rows and still block.
    EXPECT_FALSE(add("g", list.Count()));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(add("h" + std::to_string(i), list.Count())) << i;
    }
}

TEST(FileListTest, NameInOtherLetterCaseIsAnotherFile)
{
    TempDir dir;
    const auto lower = dir.Write("data.txt", {1});
    const auto upper = dir.Write("DATA.txt", {2});
    FileList list;
    EXPECT_TRUE(list.RegisterFile(lower, 0));
    EXPECT_TRUE(list.RegisterFile(upper, list.Count()));
    EXPECT_EQ(list.Count(), 2);
}

TEST(FileListTest, OnlyExistingRegularFilesBecomeRows)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "sub");
    FileList list;
    EXPECT_FALSE(list.RegisterFile(dir / "missing", 0));
    EXPECT_FALSE(list.RegisterFile(dir / "fifo", 0));
    EXPECT_FALSE(list.RegisterFile(dir / "sub", 0));
    EXPECT_EQ(list.Count(), 0);
}

TEST(FileListTest, RowCellsAndRecord)
{
    TempDir dir;
    const auto plain = dir.Write("notes.txt", std::vector<uint8_t>(1000, 'x'));
    const auto v2 = dir.Write("old.QAV", {'Q', 'A', 'V', '0', '2', 0, 0});
    const auto v3 = dir.Write("new.QAV", {'Q', 'A', 'V', '0', '3', 0, 0});
    // 1 January 2005, 09:05:03 local time.
    std::tm when{};
    when.tm_year = 105;
    when.tm_mon = 0;
    when.tm_mday = 1;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);

    FileList list;
    for (const auto& p : {plain, v2, v3}) {
        ASSERT_TRUE(list.RegisterFile(p, list.Count()));
    }
    const FileRow& row = list.Row(0);
    EXPECT_EQ(row.caption, "notes.txt");
    EXPECT_EQ(row.dirText, dir.path().string() + "/");
    EXPECT_EQ(row.typeText, "   ");
    EXPECT_EQ(row.sizeText, "        1,000");
    EXPECT_EQ(row.timeText, "05/01/01 09:05:03");
    EXPECT_EQ(row.file->RegisteredSize, 1000);
    EXPECT_EQ(row.file->RegisteredTime, int64_t(t));
    EXPECT_EQ(row.file->Path, plain);
    // A version-2 container is listed as a container; version 3 is not.
    EXPECT_EQ(list.Row(1).typeText, "QAV01");
    EXPECT_EQ(list.Row(1).file->Version, 2);
    EXPECT_EQ(list.Row(2).typeText, "   ");
}

// Writes down every notice and checks, at each one, that the rows are in the
// state the notice promises: about-to notices see the old rows, the others
// the new ones.
class RecordingListener final : public FileListListener
{
public:
    explicit RecordingListener(const FileList& list) : m_list(list) {}
    void RowsAboutToBeAdded(int first, int last) override
    {
        EXPECT_EQ(first, m_list.Count());
        m_expectedCount = m_list.Count() + last - first + 1;
        Note("+?", first, last);
    }
    void RowsAdded(int first, int last) override
    {
        EXPECT_EQ(m_list.Count(), m_expectedCount);
        Note("+", first, last);
    }
    void RowsAboutToBeRemoved(int first, int last) override
    {
        EXPECT_LT(last, m_list.Count());
        m_expectedCount = m_list.Count() - (last - first + 1);
        Note("-?", first, last);
    }
    void RowsRemoved(int first, int last) override
    {
        EXPECT_EQ(m_list.Count(), m_expectedCount);
        Note("-", first, last);
    }
    void RowsChanged(int first, int last) override
    {
        EXPECT_LT(last, m_list.Count());
        Note("~", first, last);
    }
    std::vector<std::string> log;

private:
    void Note(const char* what, int first, int last)
    {
        log.push_back(what + std::to_string(first) + ":" + std::to_string(last));
    }
    const FileList& m_list;
    int m_expectedCount = 0;
};

TEST(FileListTest, ListenerHearsBeforeAndAfterEveryChange)
{
    TempDir dir;
    FileList list;
    RecordingListener listener(list);
    list.SetListener(&listener);
    for (const char* name : {"0", "1", "2", "3", "4", "5"}) {
        list.RegisterFile(dir.Write(name, {}), list.Count());
    }
    list.RegisterFile(dir / "0", list.Count()); // a duplicate: no notice
    list.SetSelected(1, true);
    list.SetSelected(1, true); // no change: no notice
    list.SetSelected(2, true);
    list.SetSelected(4, true);
    EXPECT_EQ(list.RemoveSelected(), 3);
    list.ToggleSelectAll();
    list.RemoveRow(0);
    list.RemoveRow(7); // no such row: no notice
    const std::vector<std::string> expected = {"+?0:0", "+0:0", "+?1:1", "+1:1",  "+?2:2", "+2:2",
                                               "+?3:3", "+3:3", "+?4:4", "+4:4",  "+?5:5", "+5:5",
                                               "~1:1",  "~2:2", "~4:4",  "-?4:4", "-4:4",  "-?1:2",
                                               "-1:2",  "~0:2", "-?0:0", "-0:0"};
    EXPECT_EQ(listener.log, expected);
    std::vector<std::string> left;
    for (int i = 0; i < list.Count(); ++i) {
        left.push_back(list.Row(i).caption);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"3", "5"}));
}

TEST(FileListTest, RemoveSelectedAndSelectAll)
{
    TempDir dir;
    FileList list;
    for (const char* name : {"0", "1", "2"}) {
        list.RegisterFile(dir.Write(name, {}), list.Count());
    }
    list.ToggleSelectAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(list.Row(i).Selected());
    }
    list.ToggleSelectAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(list.Row(i).Selected());
    }
    EXPECT_EQ(list.RemoveSelected(), 0);
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    EXPECT_EQ(list.RemoveSelected(), 2);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Row(0).caption, "0");
    // Some selected: the first toggle selects all.
    list.ToggleSelectAll();
    EXPECT_TRUE(list.Row(0).Selected());
    FileList empty;
    empty.ToggleSelectAll(); // nothing to do, nothing breaks
    EXPECT_EQ(empty.Count(), 0);
}

class ScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // root/a.txt, root/.hidden, root/sub/b.txt, root/sub/deep/c.txt,
        // root/z.txt, root/fifo, root/loop -> root (link to a directory),
        // root/link.txt -> a.txt (link to a file)
        const auto root = m_dir.path();
        std::filesystem::create_directories(root / "sub" / "deep");
        m_dir.Write("a.txt", {1});
        m_dir.Write(".hidden", {2});
        m_dir.Write("sub/b.txt", {3});
        m_dir.Write("sub/deep/c.txt", {4});
        m_dir.Write("z.txt", {5});
        ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
        std::filesystem::create_directory_symlink(root, root / "loop");
        std::filesystem::create_symlink(root / "a.txt", root / "link.txt");
    }
    std::string P(const std::string& rel) const { return (m_dir.path() / rel).string(); }
    TempDir m_dir;
};

TEST_F(ScanTest, WithSubdirectoriesDepthFirstInNameOrder)
{
    FileList list;
    SilentRegistrationHost host;
    RegisterPath(list, m_dir.path(), true, host);
    const std::vector<std::string> expected = {P(".hidden"),   P("a.txt"),          P("link.txt"),
                                               P("sub/b.txt"), P("sub/deep/c.txt"), P("z.txt")};
    EXPECT_EQ(Captions(list), expected);
}

TEST_F(ScanTest, WithoutSubdirectoriesOnlyTheTopLevel)
{
    FileList list;
    SilentRegistrationHost host;
    // A hidden directory is not walked into either.
    std::filesystem::create_directory(m_dir.path() / "sub" / ".git");
    m_dir.Write("sub/.git/config", {7});
    RegisterPath(list, m_dir.path() / "sub", false, host);
    EXPECT_EQ(Captions(list), std::vector<std::string>{P("sub/b.txt")});
    // A file path registers that file; a missing path nothing.
    RegisterPath(list, m_dir.path() / "z.txt", false, host);
    RegisterPath(list, m_dir.path() / "missing", true, host);
    EXPECT_EQ(list.Count(), 2);
}

// Runs `check` without root rights (root reads every directory, so a test of
// an unreadable one runs as "nobody" there) and expects its assertions to
// pass.
template <class Check> void RunWithoutRoot(const std::filesystem::path& dir, Check check)
{
    ::chmod(dir.c_str(), 0755);
    tessaro::test::WithoutRoot(check);
}

TEST_F(ScanTest, WalkGoesOnPastWhatItCannotTakeAndNamesIt)
{
    // Between a.txt and z.txt: a directory that cannot be listed and a chain
    // deeper than the path limit; the fixture adds a FIFO and a link to a
    // directory. Every file after them must still be registered.
    const auto root = m_dir.path();
    ASSERT_TRUE(tessaro::test::MakeDeepDirectory(root, "m-deep"));
    std::filesystem::create_directory(root / "n-locked");
    m_dir.Write("n-locked/hidden-away.txt", {6});
    ASSERT_EQ(::chmod((root / "n-locked").c_str(), 0), 0);

    RunWithoutRoot(root, [&] {
        FileList list;
        RecordingRegistrationHost host;
        RegisterPath(list, root, true, host);
        const std::vector<std::string> expected = {P(".hidden"),        P("a.txt"),
                                                   P("link.txt"),       P("sub/b.txt"),
                                                   P("sub/deep/c.txt"), P("z.txt")};
        EXPECT_EQ(Captions(list), expected);

        std::map<std::string, PassedOverPath> byPath;
        for (const auto& passed : host.passedOver) {
            byPath[passed.path.starts_with(P("m-deep")) ? P("m-deep") : passed.path] = passed;
        }
        ASSERT_EQ(byPath.size(), 4u) << "reported: " << host.passedOver.size();
        EXPECT_EQ(byPath[P("fifo")].reason, PassOverReason::NotRegular);
        EXPECT_EQ(byPath[P("loop")].reason, PassOverReason::LinkedDirectory);
        EXPECT_EQ(byPath[P("n-locked")].reason, PassOverReason::Unreadable);
        EXPECT_EQ(byPath[P("n-locked")].error, EACCES);
        EXPECT_EQ(byPath[P("m-deep")].reason, PassOverReason::Unreadable);
        EXPECT_EQ(byPath[P("m-deep")].error, ENAMETOOLONG);
        EXPECT_NE(PassOverText(byPath[P("n-locked")]).find("読み取れません"), std::string::npos);
    });
}

TEST(RegisterPathTest, PathsNamedDirectlyThatCannotBeTakenAreReported)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    FileList list;
    RecordingRegistrationHost host;
    RegisterPath(list, dir / "fifo", true, host);
    RegisterPath(list, dir / "missing", true, host);
    RegisterPath(list, "/dev/null", true, host);
    RegisterPath(list, dir / (std::string(300, 'n') + ".txt"), true, host);
    EXPECT_EQ(list.Count(), 0);
    const std::pair<PassOverReason, int> expected[] = {{PassOverReason::NotRegular, 0},
                                                       {PassOverReason::NotFound, ENOENT},
                                                       {PassOverReason::NotRegular, 0},
                                                       {PassOverReason::Unreadable, ENAMETOOLONG}};
    ASSERT_EQ(host.passedOver.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(host.passedOver[i].reason, expected[i].first) << i;
        EXPECT_EQ(host.passedOver[i].error, expected[i].second) << i;
    }
    EXPECT_EQ(PassOverText(host.passedOver[1]), "見つかりません");
}

TEST(ScanProgressTest, StatusTextsAndEventPasses)
{
    TempDir dir;
    for (int i = 0; i < 25; ++i) {
        dir.Write("f" + std::to_string(100 + i), {});
    }
    FileList list;
    RecordingRegistrationHost host;
    ScanDirectory(list, dir.path(), true, host);
    EXPECT_EQ(list.Count(), 25);
    std::vector<std::string> expected = {"<lock>", "ディレクトリを検索中", "<events>",
                                         "ファイルを調査中", "<events>"};
    for (int i = 1; i <= 25; ++i) {
        expected.push_back("ファイルを調査中 " + std::to_string(i) + "/25");
        if (i % 10 == 0) {
            expected.push_back("<events>");
        }
    }
    expected.push_back("");
    expected.push_back("<unlock>");
    EXPECT_EQ(host.log, expected);
}

TEST(ScanProgressTest, OneLargeDirectoryLetsEventsRunWhileItIsRead)
{
    // 1,000 files in one directory: the walk lists them and reads their
    // status and first bytes in parts, with event passes between them, not
    // in one stretch.
    TempDir dir;
    for (int i = 0; i < 1000; ++i) {
        dir.Write("f" + std::to_string(1000 + i), {'x', 'x', 'x', 'x', 'x', 'x'});
    }
    FileList list;
    RecordingRegistrationHost host;
    ScanDirectory(list, dir.path(), true, host);
    EXPECT_EQ(list.Count(), 1000);
    const auto walkEnd = std::find(host.log.begin(), host.log.end(), "ファイルを調査中");
    ASSERT_NE(walkEnd, host.log.end());
    // One pass before the walk, then three while its 1,000 names are listed
    // and one after their sort, three while their status and first bytes
    // are read, and three while they are collected.
    EXPECT_EQ(std::count(host.log.begin(), walkEnd, "<events>"), 11);
}

TEST(FileInfoTest, PageTextsPerKindOfRow)
{
    TempDir dir;
    const tessaro::engine::KeyMaterial key{};
    auto writeContainer = [&](const std::string& file, bool encryptName) {
        QavHeader h;
        h.Version = 1;
        h.Rounds[0] = 32;
        h.ChainMode = 2;
        h.SetAlgorithm(0, true);
        h.SetAlgorithm(2, true);
        h.NameEncrypted = encryptName;
        h.DataLength = 12345;
        h.TimeStamp = 0;
        h.SetFileName("\x95\x5C.txt"); // 表.txt in CP932
        EXPECT_EQ(h.WriteHeader(dir / file, key), 0);
    };
    writeContainer("plain-name.QAV", false);
    writeContainer("secret-name.QAV", true);
    dir.Write("v2.QAV", {'Q', 'A', 'V', '0', '2'});
    dir.Write("text.txt", {'h', 'i'});

    FileList list;
    for (const char* f : {"plain-name.QAV", "secret-name.QAV", "v2.QAV", "text.txt"}) {
        ASSERT_TRUE(list.RegisterFile(dir / f, list.Count()));
    }
    const FileInfoTexts plain = DescribeFileInfo(list.Row(0));
    EXPECT_EQ(plain.MemoVer, "Ver.1");
    EXPECT_EQ(plain.MemoFileName, "表.txt");
    EXPECT_EQ(plain.MemoFileSize, "12345");
    EXPECT_EQ(plain.MemoKeyCheck, "あり");
    EXPECT_EQ(plain.MemoFFileName, "あり");
    EXPECT_EQ(plain.MemoFeal, "32");
    EXPECT_EQ(plain.MemoDes, "---");
    EXPECT_EQ(plain.MemoIdea, "8");
    EXPECT_EQ(plain.MemoMulti2, "---");
    EXPECT_EQ(plain.MemoChain, "CBC");
    EXPECT_EQ(plain.MemoTimeStamp, FormatTimeText(0));
    EXPECT_EQ(plain.MemoPath, (dir / "plain-name.QAV").string());

    const FileInfoTexts secret = DescribeFileInfo(list.Row(1));
    EXPECT_EQ(secret.MemoFileName, "--- 暗号化されてます ---");
    EXPECT_EQ(secret.MemoFFileName, "暗号済");

    const FileInfoTexts v2 = DescribeFileInfo(list.Row(2));
    EXPECT_EQ(v2.MemoVer, "Ver.2");
    EXPECT_EQ(v2.MemoFileName, "");
    EXPECT_EQ(v2.MemoFeal, "---");

    const FileInfoTexts text = DescribeFileInfo(list.Row(3));
    EXPECT_EQ(text.MemoPath, (dir / "text.txt").string());
    EXPECT_EQ(text.MemoVer, "");
    EXPECT_EQ(text.MemoFeal, "---");
    EXPECT_EQ(text.MemoChain, "");
}

} // namespace
