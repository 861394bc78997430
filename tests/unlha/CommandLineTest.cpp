// The command lines Unlha takes, and how it writes its message.
#include "UnlhaTestSupport.h"

#include <cstring>

namespace tessaro::test {
namespace {

// Lines that must be refused before any file is touched. The paths point
// into a directory that holds a good source, so a lax parser would succeed.
struct BadLine
{
    const char* label;
    const char* line;
};

// Names the case in test listings.
void PrintTo(const BadLine& c, std::ostream* os)
{
    *os << c.label;
}

const BadLine kBadLines[] = {
    {"empty", ""},
    {"unknown_command", "x -a1d0 -n \"-w@/\" \"@/a.LZH\" \"@/a.txt\""},
    {"missing_switch", "a -n \"-w@/\" \"@/a.LZH\" \"@/a.txt\""},
    {"other_switch", "a -a1d1 -n \"-w@/\" \"@/a.LZH\" \"@/a.txt\""},
    {"unquoted_path", "a -a1d0 -n \"-w@/\" @/a.LZH \"@/a.txt\""},
    {"no_work_dir", "a -a1d0 -n \"-w\" \"@/a.LZH\" \"@/a.txt\""},
    {"work_dir_unquoted", "a -a1d0 -n -w@/ \"@/a.LZH\" \"@/a.txt\""},
    {"empty_path", "a -a1d0 -n \"-w@/\" \"\" \"@/a.txt\""},
    {"extra_word", "a -a1d0 -n \"-w@/\" \"@/a.LZH\" \"@/a.txt\" \"@/b.txt\""},
    {"unterminated_quote", "a -a1d0 -n \"-w@/\" \"@/a.LZH\" \"@/a.txt"},
    {"text_after_quote", "a -a1d0 -n \"-w@/\" \"@/a.LZH\"x \"@/a.txt\""},
    {"expand_bad_mode", "e -a1x1 -m3 -n \"@/a.LZH\" \"@/\""},
    {"expand_no_mode", "e -a1x1 -n \"@/a.LZH\" \"@/\""},
    {"expand_missing_dir", "e -a1x1 -m1 -n \"@/a.LZH\""},
    {"expand_upper_case", "E -a1x1 -m1 -n \"@/a.LZH\" \"@/\""},
};

std::string Expand(const std::string& pattern, const fs::path& dir)
{
    std::string out;
    for (char ch : pattern) {
        out += ch == '@' ? dir.string() : std::string(1, ch);
    }
    return out;
}

class BadCommandLine : public ::testing::TestWithParam<BadLine>
{
};

TEST_P(BadCommandLine, IsRefusedWithAMessageAndTouchesNothing)
{
    TempDir dir;
    dir.Write("a.txt", Bytes("some text"));
    const auto before = Snapshot(dir.path());
    std::string message;
    EXPECT_NE(CallUnlha(Expand(GetParam().line, dir.path()), &message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Lines, BadCommandLine, ::testing::ValuesIn(kBadLines),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CommandLine, BothFormsWorkWithSpacesInPaths)
{
    TempDir dir;
    fs::create_directory(dir / "with space");
    const fs::path source = dir.Write("with space/数 1.txt", Bytes("content"));
    const fs::path archive = dir / "with space" / "a b.LZH";
    std::string message;
    ASSERT_EQ(CallUnlha(CompressLine(dir / "with space", archive, source), &message), 0) << message;
    fs::create_directory(dir / "out dir");
    ASSERT_EQ(CallUnlha(ExpandLine(archive, dir / "out dir", '2'), &message), 0) << message;
    EXPECT_EQ(ReadAll(dir / "out dir" / "数 1.txt"), Bytes("content"));
}

TEST(CommandLine, NullLineFails)
{
    UnlhaFn fn = LoadUnlha();
    ASSERT_NE(fn, nullptr);
    char buffer[64] = {};
    EXPECT_NE(fn(nullptr, nullptr, buffer, sizeof buffer), 0);
}

// The message buffer: never more than outputSize bytes, NUL included, and
// not a byte when the size is 0.
TEST(MessageBuffer, StaysWithinTheGivenSize)
{
    UnlhaFn fn = LoadUnlha();
    ASSERT_NE(fn, nullptr);
    const char* line = "bogus command line that fails";
    for (unsigned long size : {0ul, 1ul, 5ul, 16ul}) {
        char buffer[32];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_NE(fn(nullptr, line, buffer, size), 0);
        if (size == 0) {
            EXPECT_EQ(buffer[0], '#');
        } else {
            EXPECT_EQ(std::strlen(buffer), size - 1) << "size " << size;
        }
        for (size_t i = size; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], '#') << "written past size " << size << " at " << i;
        }
    }
    // The program passes a one-byte buffer with size 0: nothing is written.
    char one = 'x';
    EXPECT_NE(fn(nullptr, line, &one, 0), 0);
    EXPECT_EQ(one, 'x');
}

TEST(MessageBuffer, NeverCutsAUtf8Character)
{
    TempDir dir;
    UnlhaFn fn = LoadUnlha();
    ASSERT_NE(fn, nullptr);
    // The failure message names the missing source, whose name is Japanese.
    const std::string line = CompressLine(dir.path(), dir / "a.LZH", dir / "存在しない.txt");
    std::string full;
    ASSERT_NE(CallUnlha(line, &full), 0);
    const size_t at = full.find("存在");
    ASSERT_NE(at, std::string::npos) << full;
    // A buffer ending in the middle of the first character's 3 bytes.
    std::vector<char> buffer(at + 3, '#');
    EXPECT_NE(fn(nullptr, line.c_str(), buffer.data(), buffer.size()), 0);
    EXPECT_EQ(std::string(buffer.data()), full.substr(0, at));
}

} // namespace
} // namespace tessaro::test
