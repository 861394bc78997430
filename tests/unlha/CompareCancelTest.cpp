// The comparison command, the entry point that can be stopped, and the
// permission bits of expanded files.
#include "tests/unlha/UnlhaTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tessaro::test;

namespace {

std::vector<uint8_t> Text(size_t n)
{
    std::string text;
    for (int i = 0; text.size() < n; ++i) {
        text += "line " + std::to_string(i * 7919 % 1000) + " of the report\n";
    }
    text.resize(n);
    return Bytes(text);
}

class ArchiveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_plain = Text(1 << 20);
        m_source = m_dir.Write("report.doc", m_plain);
        m_archive = m_dir / "report.lzh";
        std::string message;
        ASSERT_EQ(CallUnlha(CompressLine(m_dir.path(), m_archive, m_source), &message), 0)
            << message;
    }

    TempDir m_dir;
    std::vector<uint8_t> m_plain;
    fs::path m_source, m_archive;
};

// The archive must hold exactly the file: same bytes, same length, one
// member. Nothing is written meanwhile.
TEST_F(ArchiveFixture, CompareFindsTheFileAndNothingElse)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> file;
        int expected; // 0 the same, 6 not
    };
    auto changed = m_plain;
    changed[700000] ^= 1;
    auto longer = m_plain;
    longer.push_back('x');
    const Case cases[] = {
        {"Same", m_plain, 0},
        {"OneBitDiffers", changed, 6},
        {"OneByteLonger", longer, 6},
        {"OneByteShorter", {m_plain.begin(), m_plain.end() - 1}, 6},
        {"Empty", {}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto file = m_dir.Write("other.doc", c.file);
        const auto before = Snapshot(m_dir.path());
        std::string message;
        EXPECT_EQ(CallUnlha(CompareLine(m_archive, file), &message), c.expected) << message;
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(Snapshot(m_dir.path()), before);
    }
}

TEST_F(ArchiveFixture, CompareRefusesAnArchiveOfTwoFilesOrNoArchive)
{
    const auto twoMembers =
        m_dir.Write("two.lzh", BuildArchive({Member("report.doc", "abc"), Member("b.txt", "d")}));
    const auto abc = m_dir.Write("abc.txt", Bytes("abc"));
    std::string message;
    EXPECT_EQ(CallUnlha(CompareLine(twoMembers, abc), &message), 6);
    EXPECT_NE(message.find("exactly one file"), std::string::npos) << message;
    const auto single = m_dir.Write("one.lzh", BuildArchive({Member("report.doc", "abc")}));
    EXPECT_EQ(CallUnlha(CompareLine(single, abc), &message), 0) << message;
    EXPECT_EQ(CallUnlha(CompareLine(abc, abc), &message), 6) << message;
    EXPECT_EQ(CallUnlha(CompareLine(single, m_dir / "missing"), &message), 6) << message;
}

// Asked after every piece: says stop from the `after`-th call on.
struct Stopper
{
    int after = 1;
    int calls = 0;
    static int Ask(void* context)
    {
        auto* self = static_cast<Stopper*>(context);
        return ++self->calls >= self->after ? 1 : 0;
    }
};

// Told to stop, each command stops with 5 and leaves nothing behind; never
// told, it runs to its end.
TEST_F(ArchiveFixture, EachCommandStopsWhenToldAndLeavesNothing)
{
    const UnlhaExFn unlhaEx = LoadUnlhaEx();
    ASSERT_NE(unlhaEx, nullptr);
    fs::create_directory(m_dir / "out");
    const std::string lines[] = {
        CompressLine(m_dir.path(), m_dir / "again.lzh", m_source),
        ExpandLine(m_archive, m_dir / "out", '1'),
        CompareLine(m_archive, m_source),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const auto before = Snapshot(m_dir.path());
        Stopper stopper{2};
        char message[256] = {};
        EXPECT_EQ(unlhaEx(nullptr, line.c_str(), message, sizeof message, Stopper::Ask, &stopper),
                  5)
            << message;
        EXPECT_EQ(stopper.calls, 2);
        EXPECT_EQ(Snapshot(m_dir.path()), before);

        Stopper never{1000000};
        EXPECT_EQ(unlhaEx(nullptr, line.c_str(), message, sizeof message, Stopper::Ask, &never), 0)
            << message;
        EXPECT_GE(never.calls, 3); // about every 256 KiB of 1 MiB
    }
    ASSERT_TRUE(fs::exists(m_dir / "out" / "report.doc"));
    EXPECT_EQ(ReadAll(m_dir / "out" / "report.doc"), m_plain);
}

// Expanded files get the archive file's own permission bits (under the
// umask), never wider: a private archive gives private files.
TEST_F(ArchiveFixture, ExpandedFilesTakeTheArchivesPermissionBits)
{
    const mode_t oldMask = ::umask(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0644), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        const fs::path out = m_dir / ("out" + std::to_string(mode));
        fs::create_directory(out);
        ASSERT_EQ(::chmod(m_archive.c_str(), mode), 0);
        std::string message;
        ASSERT_EQ(CallUnlha(ExpandLine(m_archive, out, '1'), &message), 0) << message;
        struct stat st;
        ASSERT_EQ(::stat((out / "report.doc").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode & 0666);
    }
    ::umask(oldMask);
}

} // namespace
