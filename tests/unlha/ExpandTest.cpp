// Expansion: archives of other tools, name collisions, and hostile archives.
#include "UnlhaTestSupport.h"

#include "platform/Cp932.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tessaro::test {
namespace {

// An output directory `out` inside a scratch directory, with the archive
// beside it, so that writes outside `out` show up in the snapshot.
class ExpandFixture : public ::testing::Test
{
protected:
    fs::path Out() const { return m_dir / "out"; }
    fs::path WriteArchive(const std::vector<uint8_t>& bytes) const
    {
        return m_dir.Write("archive.lzh", bytes);
    }
    // Expansion does not create its output directory but fails without one, so it must exist
    // before a test body runs.
    void SetUp() override { fs::create_directory(Out()); }

    // Mode '1' refuses names that are taken, mode '2' renames the new file. A test that only needs
    // the result leaves the message out.
    int Expand(const fs::path& archive, char mode, std::string* message = nullptr) const
    {
        return CallUnlha(ExpandLine(archive, Out(), mode), message);
    }

    TempDir m_dir;
};

// The map gives both the arguments for jlha and the expected output, so a file added to it is
// archived and checked without further changes, apart from the count of directories.
TEST_F(ExpandFixture, ArchivesOfJlhaExpandWithTheirDirectories)
{
    const std::string jlha = FindTool("jlha");
    ASSERT_FALSE(jlha.empty()) << "jlha (jlha-utils) is not installed (scripts/test installs it)";
    const fs::path src = m_dir / "src";
    fs::create_directories(src / "sub" / "deeper");
    std::vector<uint8_t> big = ReadAll("/proc/self/exe");
    big.resize(std::min<size_t>(big.size(), 400000));
    const std::map<std::string, std::vector<uint8_t>> files = {
        {"top.txt", Bytes("top level\n")},
        {"sub/text.txt", Bytes(std::string(20000, 'x') + "tail")},
        {"sub/deeper/program.bin", big},
    };
    for (const auto& [name, bytes] : files) {
        m_dir.Write("src/" + name, bytes);
    }
    // Header levels 2 and 0 (the latter names paths with "\").
    for (const char* command : {"a2", "a0"}) {
        const fs::path archive = m_dir / (std::string(command) + ".lzh");
        std::vector<std::string> args = {command, archive.string()};
        for (const auto& entry : files) {
            args.push_back(entry.first);
        }
        // Runs inside src, so that the relative names of the map are found and stored as they are.
        const RunResult made = RunTool(jlha, args, src);
        ASSERT_EQ(made.status, 0) << made.output;

        // Each archive gets its own directory: in a shared one the second expansion would find
        // every name taken and fail under mode '1'.
        const fs::path out = Out() / command;
        fs::create_directory(out);
        std::string message;
        ASSERT_EQ(CallUnlha(ExpandLine(archive, out, '1'), &message), 0) << message;
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(ReadAll(out / name), bytes) << command << " " << name;
        }
        // Three files plus sub and sub/deeper make five entries.
        EXPECT_EQ(Snapshot(out).size(), files.size() + 2) << "files and two directories";
    }
}

TEST_F(ExpandFixture, Cp932NamesAndDirectoriesOfEveryHeaderLevel)
{
    // "表" is 0x95 0x5C in CP932: its second byte is no separator.
    const std::string name = platform::Utf8ToCp932("表と能.txt");
    // Level 0 carries the whole path in the name, while level 2 has a directory header in which
    // 0xFF ends each part. The literal is split after \xFF because a hex escape goes on over hex
    // digits and would swallow the "a". The last member has only a directory and must create it
    // empty.
    const auto archive = WriteArchive(BuildArchive({
        Member("dir0\\" + name, "level 0").Level(0),
        Member(name, "level 2")
            .Level(2)
            .Dir("dir2\xFF"
                 "a\xFF"),
        Member("").Level(2).Method("-lhd-").Dir("empty\xFF"),
    }));
    std::string message;
    ASSERT_EQ(Expand(archive, '1', &message), 0) << message;
    EXPECT_EQ(ReadAll(Out() / "dir0" / "表と能.txt"), Bytes("level 0"));
    EXPECT_EQ(ReadAll(Out() / "dir2" / "a" / "表と能.txt"), Bytes("level 2"));
    EXPECT_TRUE(fs::is_directory(Out() / "empty"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat((Out() / "dir2" / "a" / "表と能.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 0x5F5E1000) << "the member's time";
}

// -m1: nothing existing is overwritten; a taken name fails the whole
// expansion before anything is written.
TEST_F(ExpandFixture, TakenNameWithoutRenamingFailsBeforeWriting)
{
    // The taken name belongs to the second member. An expansion that checked names only as it went
    // would already have written a.txt.
    m_dir.Write("out/b.txt", Bytes("mine"));
    const auto archive = WriteArchive(BuildArchive({
        Member("a.txt", "first"),
        Member("b.txt", "second"),
    }));
    // Taken once the archive is in place, so that the archive itself does not count as a change.
    const auto before = Snapshot(m_dir.path());
    std::string message;
    EXPECT_NE(Expand(archive, '1', &message), 0);
    EXPECT_NE(message.find("b.txt"), std::string::npos) << message;
    EXPECT_EQ(Snapshot(m_dir.path()), before);
}

TEST_F(ExpandFixture, DuplicateMembersWithoutRenamingFail)
{
    // Neither name is on the disk: the clash lies inside the archive and has to be found before
    // the first member is written.
    const auto archive = WriteArchive(BuildArchive({
        Member("a.txt", "first"),
        Member("a.txt", "second"),
    }));
    const auto before = Snapshot(m_dir.path());
    EXPECT_NE(Expand(archive, '1'), 0);
    EXPECT_EQ(Snapshot(m_dir.path()), before);
}

// -m2: the "~" renaming, against files on the disk and earlier members.
TEST_F(ExpandFixture, TakenNamesAreRenamedWithTilde)
{
    m_dir.Write("out/report.txt", Bytes("old 1"));
    m_dir.Write("out/report~0.txt", Bytes("old 2"));
    m_dir.Write("out/my~file.txt", Bytes("old 3"));
    fs::create_directory(Out() / "dir.txt"); // a directory counts as taken
    const auto archive = WriteArchive(BuildArchive({
        Member("report.txt", "new 1"),
        Member("report.txt", "new 2"),
        Member("my~file.txt", "new 3"),
        Member("dir.txt", "new 4"),
        Member("free.txt", "new 5"),
    }));
    std::string message;
    ASSERT_EQ(Expand(archive, '2', &message), 0) << message;
    // The first report.txt finds the plain name and ~0 taken and becomes ~1; the second also has
    // to pass the ~1 just written and becomes ~2. In my~file.txt the part from the "~" on is
    // replaced, which gives my~0.txt and not my~file~0.txt.
    EXPECT_EQ(ReadAll(Out() / "report.txt"), Bytes("old 1"));
    EXPECT_EQ(ReadAll(Out() / "report~0.txt"), Bytes("old 2"));
    EXPECT_EQ(ReadAll(Out() / "report~1.txt"), Bytes("new 1"));
    EXPECT_EQ(ReadAll(Out() / "report~2.txt"), Bytes("new 2"));
    EXPECT_EQ(ReadAll(Out() / "my~file.txt"), Bytes("old 3"));
    EXPECT_EQ(ReadAll(Out() / "my~0.txt"), Bytes("new 3"));
    EXPECT_EQ(ReadAll(Out() / "dir~0.txt"), Bytes("new 4"));
    EXPECT_EQ(ReadAll(Out() / "free.txt"), Bytes("new 5"));
    // Four entries from before, the directory among them, and five new files.
    EXPECT_EQ(Snapshot(Out()).size(), 9u);
}

struct HostileCase
{
    const char* label;
    std::vector<RawMember> members;
};

// Names the case in test listings.
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.label;
}

const std::string kSecret = "secret";

// Each case must fail as a whole. The good_then cases put a valid member first, so its file must
// either not be written yet or be taken away again when the second one fails. The modes are octal
// POSIX file types: 0120000 is a symbolic link, 020000 a character device and 010000 a FIFO.
std::vector<HostileCase> HostileCases()
{
    // The level 0 cases hide the bad part in the name, with either slash; the level 2 cases also
    // use the directory header. The name with a zero byte is given its length, as a plain literal
    // would end at the zero. The symlink case first makes a link, written as name|target, and then
    // sends a file through it.
    return {
        {"dotdot_level0", {Member("..\\x", kSecret).Level(0)}},
        {"dotdot_level0_slash", {Member("a/../../x", kSecret).Level(0)}},
        {"absolute_level0", {Member("/abs", kSecret).Level(0)}},
        {"drive_level0", {Member("C:\\x", kSecret).Level(0)}},
        {"dotdot_name_level2", {Member("../x", kSecret)}},
        {"dotdot_dir_level2", {Member("x", kSecret).Dir("..\xFF")}},
        {"absolute_dir_level2", {Member("x", kSecret).Dir("\xFFtmp\xFF")}},
        {"nul_in_name", {Member(std::string("a\0b", 3), kSecret).Level(0)}},
        {"symlink",
         {Member("link|/etc").Method("-lhd-").Mode(0120777), Member("x", kSecret).Dir("link\xFF")}},
        {"device", {Member("dev").Mode(020644)}},
        {"fifo", {Member("fifo").Mode(010644)}},
        {"unknown_method", {Member("x", kSecret).Method("-lhz-")}},
        // A good member first: all or nothing.
        {"good_then_dotdot", {Member("good.txt", "good"), Member("../x", kSecret)}},
        {"crc_error", {Member("x", kSecret).Crc(0x1234)}},
        {"good_then_crc_error", {Member("good.txt", "good"), Member("x", kSecret).Crc(0x4321)}},
        {"good_then_dotdot_inside", {Member("good.txt", "good"), Member("sub/../x", kSecret)}},
        {"good_then_bad_crc_in_subdir",
         {Member("good.txt", "good"), Member("x", kSecret)
                                          .Dir("new\xFF"
                                               "deep\xFF")
                                          .Crc(1)}},
    };
}

class HostileArchive : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileArchive, FailsAndWritesNothing)
{
    TempDir dir;
    fs::create_directory(dir / "out");
    const fs::path archive = dir.Write("archive.lzh", BuildArchive(GetParam().members));
    // The snapshot covers the directory above out, where a member that climbs one level would
    // land.
    const auto before = Snapshot(dir.path());
    std::string message;
    // Mode '2' renames on a clash, so a taken name cannot be the reason for the failure.
    EXPECT_NE(CallUnlha(ExpandLine(archive, dir / "out", '2'), &message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(Snapshot(dir.path()), before) << message;
    // An absolute path leads out of the scratch directory, where the snapshot cannot see it.
    EXPECT_FALSE(fs::exists("/abs"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileArchive, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// An archive cut short anywhere: in a header, in the data, before the end mark.
TEST_F(ExpandFixture, TruncatedArchivesFailAndWriteNothing)
{
    // Two compressed members (made by the library itself, then joined).
    std::string noise;
    for (int i = 0; i < 60000; ++i) {
        // The product is unsigned and wraps at 32 bits, so the bytes are the same in every run: i
        // = 1 gives 2654435761 >> 13 = 0x4F1BB, cut to 0xBB.
        noise += static_cast<char>((i * 2654435761u) >> 13);
    }
    const fs::path a = m_dir.Write("one.txt", Bytes(noise.substr(0, 30000)));
    const fs::path b = m_dir.Write("two.txt", Bytes(noise.substr(30000)));
    ASSERT_EQ(CallUnlha(CompressLine(m_dir.path(), m_dir / "one.lzh", a)), 0);
    ASSERT_EQ(CallUnlha(CompressLine(m_dir.path(), m_dir / "two.lzh", b)), 0);
    std::vector<uint8_t> whole, second;
    ASSERT_TRUE(tessaro::test::ReadAtLeast(m_dir / "one.lzh", 24, whole));
    ASSERT_TRUE(tessaro::test::ReadAtLeast(m_dir / "two.lzh", 24, second));
    whole.pop_back(); // the end mark of the first
    const size_t secondStart = whole.size();
    // With its end mark gone the first member is followed directly by the header of the second,
    // whose own end mark closes the joined archive.
    whole.insert(whole.end(), second.begin(), second.end());

    const auto before = Snapshot(m_dir.path());
    // In the first header, in the first data, in the second header, in the
    // second data.
    for (size_t cut : {size_t{30}, secondStart - 100, secondStart + 10, whole.size() - 20}) {
        std::vector<uint8_t> cutArchive(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
        const fs::path path = m_dir.Write("cut.lzh", cutArchive);
        std::string message;
        EXPECT_NE(Expand(path, '2', &message), 0) << "cut at " << cut;
        // The snapshot was taken before this file existed, so it has to go before the two are
        // compared.
        fs::remove(path);
        EXPECT_EQ(Snapshot(m_dir.path()), before) << "cut at " << cut << ": " << message;
    }

    // The whole archive, without its end mark, is fine.
    const fs::path path = m_dir.Write("whole.lzh", {whole.begin(), whole.end() - 1});
    std::string message;
    // Mode '1' would refuse if one of the failed attempts had left a file under either name.
    ASSERT_EQ(Expand(path, '1', &message), 0) << message;
    EXPECT_EQ(ReadAll(Out() / "one.txt"), ReadAll(a));
    EXPECT_EQ(ReadAll(Out() / "two.txt"), ReadAll(b));
}

// Damaged compressed data: a CRC error (or worse), and no partial file.
TEST_F(ExpandFixture, DamagedCompressedDataFailsWithoutPartialFile)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        // The numbers jump (0, 919, 838) and repeat after 1000 lines, so the text is varied but
        // still gives the encoder long matches.
        text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    }
    const fs::path src = m_dir.Write("text.txt", Bytes(text));
    ASSERT_EQ(CallUnlha(CompressLine(m_dir.path(), m_dir / "t.lzh", src)), 0);
    std::vector<uint8_t> good;
    ASSERT_TRUE(tessaro::test::ReadAtLeast(m_dir / "t.lzh", 24, good));
    // The first two bytes of a level 2 header hold its size, low byte first.
    const size_t headerSize = good[0] | (good[1] << 8);
    // Keeps the first damaged position inside the file.
    ASSERT_LT(headerSize + 40, good.size());
    // Near the start, in the middle and near the end of the packed data. The last byte of the file
    // is the end mark, so size - 4 still hits data.
    for (size_t at : {headerSize + 40, good.size() / 2, good.size() - 4}) {
        auto bad = good;
        // XOR with a value other than zero changes the byte whatever it was.
        bad[at] ^= 0x5A;
        const fs::path path = m_dir.Write("bad.lzh", bad);
        // Belongs inside the loop, as bad.lzh has new content in each round.
        const auto before = Snapshot(m_dir.path());
        EXPECT_NE(Expand(path, '2'), 0) << "flipped byte at " << at;
        EXPECT_EQ(Snapshot(m_dir.path()), before) << "flipped byte at " << at;
    }
}

// A directory in the output directory that is a symbolic link to elsewhere
// is not followed.
TEST_F(ExpandFixture, SymlinkedDirectoryInOutputIsNotFollowed)
{
    // The target of the link lies inside the scratch directory too, so that a file written through
    // the link would be seen.
    fs::create_directory(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", Out() / "sub");
    const auto archive = WriteArchive(BuildArchive({Member("x", kSecret).Dir("sub\xFF")}));
    const auto before = Snapshot(m_dir.path());
    EXPECT_NE(Expand(archive, '2'), 0);
    EXPECT_EQ(Snapshot(m_dir.path()), before);
    EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
}

TEST_F(ExpandFixture, FileInTheWayOfADirectoryFails)
{
    m_dir.Write("out/sub", Bytes("a file"));
    // The file stands where the member needs a directory. Mode '2' renames members only, so the
    // expansion must fail and leave the file alone.
    const auto archive = WriteArchive(BuildArchive({Member("x", "x").Dir("sub\xFF")}));
    const auto before = Snapshot(m_dir.path());
    EXPECT_NE(Expand(archive, '2'), 0);
    EXPECT_EQ(Snapshot(m_dir.path()), before);
}

TEST_F(ExpandFixture, NotAnArchiveOrNoOutputDirectoryFails)
{
    const auto before = Snapshot(m_dir.path());
    // The method stands at offset 2, where a header has it, so a look at the method alone would
    // take this text for an archive.
    const fs::path junk = m_dir.Write("junk.lzh", Bytes("xx-lh5-this is not an archive at all"));
    EXPECT_NE(Expand(junk, '1'), 0);
    // A file of no bytes has not even an end mark and must not pass for an archive without
    // members.
    const fs::path empty = m_dir.Write("empty.lzh", {});
    EXPECT_NE(Expand(empty, '1'), 0);
    const auto archive = WriteArchive(BuildArchive({Member("x", "x")}));
    EXPECT_NE(CallUnlha(ExpandLine(archive, m_dir / "missing", '1')), 0);
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    EXPECT_NE(CallUnlha(ExpandLine(m_dir / "nothing.lzh", Out(), '1')), 0);
    // The inputs were written after the snapshot and have to go before it is compared.
    fs::remove(junk);
    fs::remove(empty);
    fs::remove(archive);
    EXPECT_EQ(Snapshot(m_dir.path()), before);
}

// Archives of 4 GiB and more are refused (a sparse file with a good member
// at its start).
TEST_F(ExpandFixture, ArchiveOf4GiBIsRefused)
{
    const auto archive = WriteArchive(BuildArchive({Member("x", "x")}));
    // truncate makes the file longer here and fills it with a hole that reads as zeros. The shift
    // is done in off_t because 1 << 32 does not fit an int.
    ASSERT_EQ(::truncate(archive.c_str(), off_t{1} << 32), 0);
    std::string message;
    EXPECT_NE(Expand(archive, '1', &message), 0);
    EXPECT_NE(message.find("4 GiB"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_empty(Out()));
    // One byte less is 4294967295, the largest size 32 bits can hold. The same archive must now
    // expand, with the zeros behind its member ignored; mode '1' would refuse if the first attempt
    // had left x.
    ASSERT_EQ(::truncate(archive.c_str(), (off_t{1} << 32) - 1), 0);
    EXPECT_EQ(Expand(archive, '1', &message), 0) << "just below the limit: " << message;
    EXPECT_EQ(ReadAll(Out() / "x"), Bytes("x"));
}

} // namespace
} // namespace tessaro::test
