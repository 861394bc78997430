// Archives made by Unlha's compress command, read back by lhasa, bsdtar and
// by the library's own expansion.
#include "UnlhaTestSupport.h"

#include "platform/Cp932.h"

#include <functional>
#include <random>
#include <sys/stat.h>

namespace tessaro::test {
namespace {

// The seed is fixed, so equal sizes give equal bytes and a test may call this again to get its
// expected content.
std::vector<uint8_t> Text(size_t n)
{
    static const char* words[] = {"暗号",    "file ", "the ",  "key ",  "block ",
                                  "cipher ", "\n",    "0123 ", "圧縮 ", "archive "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 10];
    }
    // The loop stops at or past n, so the surplus is cut off here. The cut may fall inside a
    // multi-byte character, which does no harm to plain bytes.
    s.resize(n);
    return Bytes(s);
}

std::vector<uint8_t> OwnExecutable(size_t limit)
{
    auto bytes = ReadAll("/proc/self/exe");
    bytes.resize(std::min(bytes.size(), limit));
    return bytes;
}

// Text, random and zero stretches, several MiB: many blocks and window slides.
std::vector<uint8_t> Mixed()
{
    std::vector<uint8_t> out;
    // Each round adds 520000 + 1000 * i bytes, so the six make 3135000.
    for (int i = 0; i < 6; ++i) {
        const auto text = Text(300000 + 1000 * i);
        // The seed changes with i, so that no round repeats the noise of an earlier one.
        const auto noise = RandomBytes(150000, 100 + i);
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), noise.begin(), noise.end());
        out.insert(out.end(), 70000, uint8_t{0});
    }
    return out;
}

struct CompressCase
{
    const char* label;
    std::string fileName;
    // A function and not the bytes, so that an input is built when its test runs and not when the
    // table is initialised.
    std::function<std::vector<uint8_t>()> make;
};

// Names the case in test listings.
void PrintTo(const CompressCase& c, std::ostream* os)
{
    *os << c.label;
}

// The labels become parts of test names, where gtest takes letters, digits and underscores, each
// label once. File names are UTF-8 here; the test converts them to CP932 for the header.
const CompressCase kCases[] = {
    {"empty", "empty.bin", [] { return std::vector<uint8_t>{}; }},
    {"one_byte", "one.txt", [] { return std::vector<uint8_t>{'A'}; }},
    {"text", "notes.txt", [] { return Text(200000); }},
    {"binary", "program.bin", [] { return OwnExecutable(1500000); }},
    {"incompressible", "noise.dat", [] { return RandomBytes(1 << 20, 1); }},
    {"few_mib", "mixed.dat", Mixed},
    {"japanese_name", "日本語の名前表.txt", [] { return Text(5000); }},
    // A header of 256 bytes would start with a zero byte, the end mark of an
    // archive: it gets a byte of padding.
    {"padded_header", std::string(218, 'n') + ".txt", [] { return Text(3000); }},
};

// The fields of the single member header at the start of an archive.
struct ParsedHeader
{
    std::string method;
    uint32_t packed = 0, original = 0, modified = 0;
    uint16_t crc = 0;
    int level = -1;
    std::string name;
    // Stays false when the chain holds no header of type 0, so a missing checksum fails the test
    // just like a wrong one.
    bool headerCrcOk = false;
    size_t headerSize = 0;
};

// Reads the fixed fields at their offsets, then walks the chain of extended headers from offset
// 24. The callers ask ReadAtLeast for 24 bytes first, since the method is copied without a bounds
// check.
ParsedHeader ParseLevel2(const std::vector<uint8_t>& a)
{
    ParsedHeader h;
    // Reads n bytes as a little-endian number, from the highest byte down: 0x34 0x12 gives 0x12
    // first and then 0x1234.
    auto le = [&a](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) {
            v = (v << 8) | a.at(at + i);
        }
        return v;
    };
    h.headerSize = le(0, 2);
    h.method.assign(a.begin() + 2, a.begin() + 7);
    h.packed = le(7, 4);
    h.original = le(11, 4);
    h.modified = le(15, 4);
    h.level = a.at(20);
    h.crc = static_cast<uint16_t>(le(21, 2));
    // A copy, as the checksum field has to be zeroed for the calculation while the archive bytes
    // stay as they are.
    std::vector<uint8_t> header(a.begin(), a.begin() + static_cast<ptrdiff_t>(h.headerSize));
    size_t at = 24;
    while (true) {
        // The size counts its own two bytes and the type byte: for the name "a.txt" it is 3 + 5 =
        // 8, with the text from at + 3 up to at + 8.
        const size_t size = le(at, 2);
        if (size == 0) {
            break;
        }
        const uint8_t type = a.at(at + 2);
        if (type == 0x00) {
            const uint16_t stored = static_cast<uint16_t>(le(at + 3, 2));
            // The stored value was calculated with these two bytes at zero, so they must be zero
            // again before the header is summed.
            header[at + 3] = header[at + 4] = 0;
            h.headerCrcOk = LhaCrc16(header) == stored;
        } else if (type == 0x01) {
            h.name.assign(a.begin() + static_cast<ptrdiff_t>(at + 3),
                          a.begin() + static_cast<ptrdiff_t>(at + size));
        }
        at += size;
    }
    return h;
}

class CompressTest : public ::testing::TestWithParam<CompressCase>
{
};

// One archive goes through three readers, each with an output directory of its own, so that none
// can pass on files another one has written.
TEST_P(CompressTest, ArchiveIsReadByLhasaBsdtarAndOwnExpansion)
{
    const CompressCase& c = GetParam();
    const std::string lhasa = FindTool("lhasa");
    const std::string bsdtar = FindTool("bsdtar");
    ASSERT_FALSE(lhasa.empty()) << "lhasa is not installed (scripts/test installs it)";
    ASSERT_FALSE(bsdtar.empty()) << "bsdtar is not installed (scripts/test installs it)";

    TempDir dir;
    const auto input = c.make();
    const fs::path source = dir.Write(c.fileName, input);
    struct stat st
    {
    };
    // Taken before compressing: this time is expected in the header and again on the expanded
    // file.
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    const fs::path archive = dir / "out.LZH";

    std::string message;
    ASSERT_EQ(CallUnlha(CompressLine(dir.path(), archive, source), &message), 0) << message;
    // Source and archive make two entries. The check has to come before the output directories are
    // created.
    EXPECT_EQ(Snapshot(dir.path()).size(), 2u) << "no temporary file may stay behind";

    // The header: level 2, -lh5-, sizes, CRC, time and the CP932 name.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tessaro::test::ReadAtLeast(archive, 24, bytes));
    const ParsedHeader h = ParseLevel2(bytes);
    EXPECT_EQ(h.level, 2);
    EXPECT_EQ(h.method, "-lh5-");
    EXPECT_EQ(h.original, input.size());
    EXPECT_EQ(h.crc, LhaCrc16(input));
    EXPECT_EQ(h.modified, static_cast<uint32_t>(st.st_mtim.tv_sec));
    EXPECT_EQ(h.name, platform::Utf8ToCp932(c.fileName));
    EXPECT_TRUE(h.headerCrcOk);
    EXPECT_NE(bytes[0], 0) << "the first byte of a header is never 0";
    // The header, the packed data and one end byte must account for the whole file.
    ASSERT_EQ(bytes.size(), h.headerSize + h.packed + 1);
    EXPECT_EQ(bytes.back(), 0) << "end mark";

    // lhasa keeps the CP932 bytes of the name.
    const std::string cp932Name = platform::Utf8ToCp932(c.fileName);
    const RunResult test = RunTool(lhasa, {"t", archive.string()}, dir.path());
    EXPECT_EQ(test.status, 0) << test.output;
    const RunResult list = RunTool(lhasa, {"l", archive.string()}, dir.path());
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find(std::to_string(input.size())), std::string::npos) << list.output;
    fs::create_directory(dir / "lhasa");
    const RunResult lx = RunTool(lhasa, {"x", archive.string()}, dir / "lhasa");
    EXPECT_EQ(lx.status, 0) << lx.output;
    EXPECT_EQ(ReadAll(dir / "lhasa" / cp932Name), input);
    EXPECT_EQ(Snapshot(dir / "lhasa").size(), 1u);

    // bsdtar, told that names are CP932, gives the UTF-8 name.
    const RunResult tv =
        RunTool(bsdtar, {"--options", "hdrcharset=CP932", "-tvf", archive.string()}, dir.path());
    EXPECT_EQ(tv.status, 0) << tv.output;
    EXPECT_NE(tv.output.find(c.fileName), std::string::npos) << tv.output;
    // The spaces keep the size from matching inside a longer number.
    EXPECT_NE(tv.output.find(" " + std::to_string(input.size()) + " "), std::string::npos)
        << tv.output;
    fs::create_directory(dir / "bsdtar");
    const RunResult bx =
        RunTool(bsdtar, {"--options", "hdrcharset=CP932", "-xf", archive.string()}, dir / "bsdtar");
    EXPECT_EQ(bx.status, 0) << bx.output;
    EXPECT_EQ(ReadAll(dir / "bsdtar" / c.fileName), input);

    // The library's own expansion gives the file back with its time.
    fs::create_directory(dir / "own");
    // The directory is new and empty, so mode '1', which refuses taken names, finds nothing to
    // refuse.
    ASSERT_EQ(CallUnlha(ExpandLine(archive, dir / "own", '1'), &message), 0) << message;
    EXPECT_EQ(ReadAll(dir / "own" / c.fileName), input);
    struct stat back
    {
    };
    ASSERT_EQ(::stat((dir / "own" / c.fileName).c_str(), &back), 0);
    EXPECT_EQ(back.st_mtim.tv_sec, st.st_mtim.tv_sec);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CompressReplace, ExistingArchiveIsReplacedOnlyBySuccess)
{
    TempDir dir;
    const fs::path source = dir.Write("a.txt", Text(10000));
    const fs::path archive = dir.Write("a.LZH", Bytes("old archive"));

    // A failing compression leaves the old archive as it was and no
    // temporary file.
    std::string message;
    // The failures come first, while the old archive is still there to be lost.
    EXPECT_NE(CallUnlha(CompressLine(dir.path(), archive, dir / "missing.txt"), &message), 0);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(CallUnlha(CompressLine(dir.path(), archive, dir.path()), &message), 0)
        << "a directory is no source";
    EXPECT_EQ(ReadAll(archive), Bytes("old archive"));
    EXPECT_EQ(Snapshot(dir.path()).size(), 2u);

    ASSERT_EQ(CallUnlha(CompressLine(dir.path(), archive, source), &message), 0) << message;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tessaro::test::ReadAtLeast(archive, 24, bytes));
    EXPECT_EQ(ParseLevel2(bytes).name, "a.txt");
    EXPECT_EQ(Snapshot(dir.path()).size(), 2u);
}

TEST(CompressReplace, ArchiveNeverReplacesItsOwnSource)
{
    TempDir dir;
    const fs::path source = dir.Write("same.LZH", Text(1000));
    // Source and archive are the same path: the command has to fail, and the text, rebuilt from
    // the same seed, must still be there.
    EXPECT_NE(CallUnlha(CompressLine(dir.path(), source, source)), 0);
    EXPECT_EQ(ReadAll(source), Text(1000));
}

} // namespace
} // namespace tessaro::test
