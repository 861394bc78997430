// tessaro-cli as scripts and archivists use it: `test` over a table of good
// and damaged containers (writing nothing), --tree over a tree with depth, a
// taken name and links out of it, and --porcelain read by a shell script.
#include "ProgramRun.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;

namespace {

using Outcome = tessaro::test::ProgramOutcome;

Outcome Cli(std::vector<std::string> args, const std::string& input,
            const std::filesystem::path& cwd, const std::function<void()>& setup = {})
{
    args.insert(args.begin(), TESSARO_CLI);
    return tessaro::test::RunProgram(args, input, cwd, setup);
}

// Every entry below `dir` (links not followed) with its type, size and
// modification time, one per line: two listings differ when anything was
// created, removed or written.
std::string Listing(const std::filesystem::path& dir)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) {
            continue;
        }
        lines.push_back(entry.path().native() + " " + std::to_string(st.st_mode) + " " +
                        std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

void NoFileWrites()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
}

void Flip(const std::filesystem::path& path, int64_t offsetFromEnd)
{
    auto bytes = ReadAll(path);
    bytes[bytes.size() - size_t(offsetFromEnd)] ^= 0x5a;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> TextBytes(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    }
    return {text.begin(), text.end()};
}

// CRC-16 as LHA computes it (polynomial 0xA001, reflected, start 0).
uint16_t Crc16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        }
    }
    return crc;
}

// Recomputes the header CRC (extended header 0x00) of the first level-2
// header, so that a changed field reads as a sound header.
void SealLevel2Header(std::vector<uint8_t>& archive)
{
    const size_t headerSize = archive[0] | size_t(archive[1]) << 8;
    for (size_t at = 24; at + 2 <= headerSize;) {
        const size_t size = archive[at] | size_t(archive[at + 1]) << 8;
        if (size == 0) {
            return;
        }
        // An extended header: its size (of the next one) sits at its end.
        const size_t ext = at + 2;
        if (archive[ext] == 0x00) {
            archive[ext + 1] = archive[ext + 2] = 0;
            const uint16_t crc = Crc16(archive.data(), headerSize);
            archive[ext + 1] = uint8_t(crc);
            archive[ext + 2] = uint8_t(crc >> 8);
            return;
        }
        at = ext + size - 2;
    }
}

struct TestCase
{
    const char* name;
    const char* file;
    std::vector<std::string> options;
    const char* key;
    int status;
    const char* stderrText;   // in the file's line on standard error
    const char* porcelain;    // the whole line on standard output, "%s" for the path
    bool pathAsGiven = false; // the path is reported as named, not made absolute
};

void PrintTo(const TestCase& c, std::ostream* os)
{
    *os << c.name;
}

// Containers made once per test by the program itself, then damaged.
class CliTestCommand : public ::testing::TestWithParam<TestCase>
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        const TempDir& d = *s_dir;
        d.Write("data.bin", RandomBytes(20000, 7));
        d.Write("text.txt", TextBytes(3000));
        std::filesystem::create_directory(d / "made");
        auto encrypt = [&](std::vector<std::string> options, const char* source,
                           const char* container) {
            options.insert(options.begin(), {"encrypt", "--key-stdin", "--out", "made"});
            options.push_back(source);
            const Outcome o = Cli(options, "secret\n", d.path());
            ASSERT_EQ(o.status, 0) << o.err;
            std::filesystem::path stem = std::filesystem::path(source).stem();
            std::filesystem::rename(d / "made" / (stem.native() + ".QAV"), d / container);
        };
        encrypt({"--des", "--cbc"}, "data.bin", "sound.QAV");
        encrypt({"--compress"}, "text.txt", "compressed.QAV");
        encrypt({"--no-header", "--idea", "--cbc"}, "data.bin", "headerless.QAV");
        std::filesystem::copy_file(d / "headerless.QAV", d / "count.QAV");
        // In CBC a byte of the block before the last changes the same byte
        // of the last plain block: the count byte (0 to 7) becomes 0x5a or more.
        Flip(d / "count.QAV", 9);
        std::filesystem::copy_file(d / "sound.QAV", d / "cut.QAV");
        std::filesystem::resize_file(d / "cut.QAV", std::filesystem::file_size(d / "cut.QAV") - 8);
        std::filesystem::copy_file(d / "sound.QAV", d / "header.QAV");
        Flip(d / "header.QAV", int64_t(std::filesystem::file_size(d / "header.QAV")) - 7);
        auto later = ReadAll(d / "sound.QAV");
        later[5] |= 0x10; // a flag of a later version
        d.Write("later.QAV", later);

        // An archive whose member's CRC is wrong, in a sound container:
        // decrypted without expansion, its CRC field changed, encrypted as is.
        std::filesystem::create_directory(d / "raw");
        const Outcome raw =
            Cli({"decrypt", "--key-stdin", "--out", "raw", "compressed.QAV"}, "secret\n", d.path());
        ASSERT_EQ(raw.status, 0) << raw.err;
        const auto archive = std::filesystem::directory_iterator(d / "raw")->path();
        auto bytes = ReadAll(archive);
        ASSERT_GT(bytes.size(), 30u);
        ASSERT_EQ(bytes[20], 2) << "a level-2 header";
        bytes[21] ^= 0xff; // the data's CRC-16, low byte
        SealLevel2Header(bytes);
        d.Write("crc.LZH", bytes);
        encrypt({}, "crc.LZH", "crc.QAV");
        std::filesystem::remove_all(d / "raw");
        std::filesystem::remove_all(d / "made");
        ASSERT_EQ(::mkfifo((d / "fifo.QAV").c_str(), 0600), 0);
        std::filesystem::create_directory(d / "tmp");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static TempDir* s_dir;
};

TempDir* CliTestCommand::s_dir = nullptr;

const TestCase kTestCases[] = {
    {"Sound", "sound.QAV", {}, "secret", 0, "正常: ", "tested\t%s\t\tok\n"},
    {"SoundCompressed",
     "compressed.QAV",
     {"--compress"},
     "secret",
     0,
     "(圧縮ﾌｧｲﾙの長さとCRCも正常)",
     "tested\t%s\t\tok\n"},
    {"SoundHeaderless",
     "headerless.QAV",
     {"--no-header", "--idea", "--cbc"},
     "secret",
     0,
     "正常: ",
     "tested\t%s\t\tok\n"},
    {"WrongKey", "sound.QAV", {}, "other", 6, "鍵が違います: ", "failed\t%s\t\twrong-key\n"},
    {"CutPayload", "cut.QAV", {}, "secret", 11, "破損: ", "failed\t%s\t\tpayload-length\n"},
    {"DamagedHeader", "header.QAV", {}, "secret", 11, "破損: ", "failed\t%s\t\tdamaged-header\n"},
    {"LaterVersionFlags",
     "later.QAV",
     {},
     "secret",
     11,
     "未対応形式",
     "failed\t%s\t\tunknown-format\n"},
    {"ArchiveCrc", "crc.QAV", {"--compress"}, "secret", 11, "CRC error", "failed\t%s\t\tarchive\n"},
    {"HeaderlessCountByte",
     "count.QAV",
     {"--no-header", "--idea", "--cbc"},
     "secret",
     11,
     "長さﾊﾞｲﾄ",
     "failed\t%s\t\tcount-byte\n"},
    {"NotAContainer", "data.bin", {}, "secret", 11, "破損: ", "failed\t%s\t\tnot-container\n"},
    {"Fifo", "fifo.QAV", {}, "secret", 11, "スキップ: ", "skipped\t%s\t\tnot-regular\n", true},
};

TEST_P(CliTestCommand, FindsWhatIsWrongAndWritesNothing)
{
    const TestCase& c = GetParam();
    const TempDir& d = *s_dir;
    const std::string before = Listing(d.path());
    std::vector<std::string> args = {"test", "--key-stdin", "--porcelain"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.file);
    // Any file written, in the directory or as a temporary file anywhere,
    // would end the program with SIGXFSZ.
    const Outcome o = Cli(args, std::string(c.key) + "\n", d.path(), [&] {
        ::setenv("TMPDIR", (d / "tmp").c_str(), 1);
        ::setenv("QAVTMP", (d / "tmp").c_str(), 1);
        NoFileWrites();
    });
    EXPECT_EQ(o.signal, 0) << o.err;
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.stderrText), std::string::npos) << o.err;
    const std::string path = c.pathAsGiven ? std::string(c.file) : (d / c.file).native();
    EXPECT_NE(o.err.find(path), std::string::npos) << o.err;
    char line[512];
    std::snprintf(line, sizeof line, c.porcelain, path.c_str());
    EXPECT_EQ(o.out, line);
    EXPECT_EQ(Listing(d.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Containers, CliTestCommand, ::testing::ValuesIn(kTestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several files at once: the worst finding decides, each file has its line.
TEST(CliTestCommandRun, DirectoryOfMixedContainersReportsEachAndTheWorst)
{
    TempDir d;
    std::filesystem::create_directories(d / "keep/sub");
    d.Write("keep/a.txt", RandomBytes(1000, 1));
    d.Write("keep/sub/b.txt", RandomBytes(3000, 2));
    ASSERT_EQ(Cli({"encrypt", "--key-stdin", "--remove", "delete", "keep"}, "k\n", d.path()).status,
              0);
    d.Write("keep/notes.txt", TextBytes(3)); // not a container: passed by
    Outcome o = Cli({"test", "--key-stdin", "--porcelain", "keep"}, "k\n", d.path());
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string keep = (d / "keep").native();
    EXPECT_EQ(o.out, "tested\t" + keep + "/a.QAV\t\tok\nskipped\t" + keep +
                         "/notes.txt\t\tnot-container\ntested\t" + keep + "/sub/b.QAV\t\tok\n");
    std::filesystem::resize_file(d / "keep/sub/b.QAV", 100);
    o = Cli({"test", "--key-stdin", "keep"}, "k\n", d.path());
    EXPECT_EQ(o.status, 11) << o.err;
    EXPECT_EQ(o.out, "");
    // A wrong key and a damaged file: the damage decides.
    o = Cli({"test", "--key-stdin", "keep"}, "wrong\n", d.path());
    EXPECT_EQ(o.status, 11) << o.err;
    EXPECT_NE(o.err.find("鍵が違います: " + keep + "/a.QAV"), std::string::npos) << o.err;
}

// Checks on several workers tell the same lines, in the same order, with the
// same exit status as a check of one file after the other.
TEST(CliTestCommandRun, WorkersTellWhatOneFileAfterTheOtherTells)
{
    TempDir d;
    std::filesystem::create_directories(d / "many/sub");
    for (int i = 0; i < 24; ++i) {
        d.Write("many/" + std::string(i % 3 == 0 ? "sub/" : "") + "f" + std::to_string(i) + ".txt",
                RandomBytes(size_t(200 + 997 * i), uint32_t(i + 10)));
    }
    ASSERT_EQ(
        Cli({"encrypt", "--key-stdin", "--cbc", "--remove", "delete", "many"}, "k\n", d.path())
            .status,
        0);
    d.Write("many/notes.txt", TextBytes(3));             // passed by
    std::filesystem::resize_file(d / "many/f5.QAV", 50); // cut
    d.Write("many/sub/other.QAV", RandomBytes(40, 3));   // not a container
    const std::string before = Listing(d.path());
    for (const char* key : {"k\n", "wrong\n"}) {
        const Outcome one =
            Cli({"test", "--key-stdin", "--porcelain", "--jobs", "1", "many"}, key, d.path());
        const Outcome four =
            Cli({"test", "--key-stdin", "--porcelain", "--jobs", "4", "many"}, key, d.path());
        EXPECT_EQ(one.status, 11) << one.err;
        EXPECT_EQ(four.status, one.status) << four.err;
        EXPECT_EQ(four.out, one.out);
        EXPECT_EQ(four.err, one.err);
        // Every container has its line: 24 files, the text file and the false one.
        EXPECT_EQ(std::count(four.out.begin(), four.out.end(), '\n'), 26) << four.out;
    }
    EXPECT_EQ(Listing(d.path()), before);
}

// Ctrl-C while a large compressed container is deciphered: the run stops
// with 130, says so, and has written nothing.
TEST(CliTestCommandRun, InterruptedCheckStopsAndLeavesNothing)
{
    TempDir d;
    d.Write("big.bin", RandomBytes(3 << 20, 9)); // random: the archive stays large
    ASSERT_EQ(Cli({"encrypt", "--key-stdin", "--compress", "--remove", "delete", "big.bin"}, "k\n",
                  d.path())
                  .status,
              0);
    std::filesystem::create_directory(d / "tmp");
    const std::string before = Listing(d.path());
    const Outcome o =
        Cli({"test", "--key-stdin", "--compress", "--porcelain", "big.QAV"}, "k\n", d.path(), [&] {
            ::setenv("LD_PRELOAD", TESSARO_FAULT_SHIM, 1);
            // A sanitizer's runtime wants to be loaded first; the shim comes first here.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            ::setenv("TESSARO_SHIM_SIGINT_AT", "bigread", 1);
            ::setenv("TMPDIR", (d / "tmp").c_str(), 1);
            NoFileWrites();
        });
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_NE(o.err.find("中止: " + (d / "big.QAV").native()), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "failed\t" + (d / "big.QAV").native() + "\t\tcancelled\n");
    EXPECT_EQ(Listing(d.path()), before);
}

TEST(CliTestCommandRun, RefusesOptionsThatWrite)
{
    TempDir d;
    for (const char* option : {"--out=x", "--tree", "--remove=delete", "--auto-rename"}) {
        const Outcome o = Cli({"test", "--key-stdin", option, "a.QAV"}, "k\n", d.path());
        EXPECT_EQ(o.status, 10) << option;
        EXPECT_NE(o.err.find("test は何も書き込まない"), std::string::npos) << o.err;
    }
}

// A script's reading of --porcelain: fields split at tabs, names decoded with
// printf '%b'.
// Paths under `cwd` are keyed and given relative to it.
std::map<std::string, std::vector<std::string>> ParseAsScript(const std::string& porcelain,
                                                              const std::filesystem::path& cwd)
{
    const std::string prefix = cwd.native() + "/";
    auto relative = [&](const std::string& path) {
        return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    };
    TempDir scratch;
    scratch.Write("report", std::vector<uint8_t>(porcelain.begin(), porcelain.end()));
    // Fields may be empty: split at each tab (read with IFS set to a tab
    // would join two tabs into one).
    const std::string script = R"(
while IFS= read -r line; do
  outcome=${line%%$'\t'*}; rest=${line#*$'\t'}
  path=${rest%%$'\t'*}; rest=${rest#*$'\t'}
  output=${rest%%$'\t'*}; reason=${rest#*$'\t'}
  printf '%s\0%b\0%b\0%s\0' "$outcome" "$path" "$output" "$reason"
done <")" + (scratch / "report").native() +
                               "\"\n";
    const Outcome o = tessaro::test::RunProgram({"/bin/bash", "-c", script}, "", cwd);
    std::map<std::string, std::vector<std::string>> byPath;
    std::vector<std::string> fields;
    std::string field;
    for (const char c : o.out) {
        if (c != '\0') {
            field += c;
            continue;
        }
        fields.push_back(field);
        field.clear();
        if (fields.size() == 4) {
            byPath[relative(fields[1])] = {fields[0], relative(fields[2]), fields[3]};
            fields.clear();
        }
    }
    return byPath;
}

TEST(CliPorcelain, AScriptReadsEveryFileBackWithOddNames)
{
    TempDir d;
    std::filesystem::create_directory(d / "in");
    const std::string odd = "tab\there\nnew line\\back\x01.txt";
    d.Write("in/" + odd, RandomBytes(500, 3));
    d.Write("in/plain.txt", RandomBytes(500, 4));
    d.Write("in/readonly.txt", RandomBytes(500, 5));
    ::chmod((d / "in/readonly.txt").c_str(), 0444);
    d.Write("in/taken.txt", RandomBytes(10, 6));
    d.Write("in/taken.QAV", RandomBytes(10, 6));
    const Outcome enc =
        Cli({"encrypt", "--key-stdin", "--porcelain", "--remove", "delete", "in"}, "k\n", d.path());
    EXPECT_EQ(enc.status, 11) << enc.err; // a name taken, a source kept
    // Nothing but the report on standard output: four fields to a line.
    std::istringstream lines(enc.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    }
    EXPECT_EQ(count, 5) << enc.out;

    const auto rows = ParseAsScript(enc.out, d.path());
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows.at("in/" + odd),
              (Row{"encrypted", "in/tab\there\nnew line\\back\x01.QAV", "ok"}));
    EXPECT_EQ(rows.at("in/plain.txt"), (Row{"encrypted", "in/plain.QAV", "ok"}));
    EXPECT_EQ(rows.at("in/readonly.txt"), (Row{"kept", "in/readonly.QAV", "source-kept"}));
    // Nothing written: no output, though the name taken is another file's.
    EXPECT_EQ(rows.at("in/taken.txt"), (Row{"skipped", "", "name-taken"}));
    // (random bytes: no container, so it is encrypted too, into its own name)
    EXPECT_EQ(rows.at("in/taken.QAV"), (Row{"skipped", "", "name-taken"}));
    for (const char* name : {"in/plain.QAV", "in/readonly.QAV"}) {
        EXPECT_TRUE(std::filesystem::exists(d / name)) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(d / ("in/tab\there\nnew line\\back\x01.QAV")));

    // Decrypting with a wrong key: the run ends at the first container.
    const Outcome dec =
        Cli({"decrypt", "--key-stdin", "--porcelain", "in/plain.QAV"}, "bad\n", d.path());
    EXPECT_EQ(dec.status, 6);
    EXPECT_EQ(dec.out, "failed\t" + (d / "in/plain.QAV").native() + "\t\twrong-key\n");
}

TEST(CliTree, KeepsTheLayoutAndNeverLeavesTheOutputDirectory)
{
    TempDir d;
    for (const char* dir : {"src/a/b", "src/c/d/e", "out/a", "victim", "outside"}) {
        std::filesystem::create_directories(d / dir);
    }
    d.Write("src/top.txt", RandomBytes(100, 1));
    d.Write("src/a/x.txt", RandomBytes(100, 2));
    d.Write("src/a/b/deep.txt", RandomBytes(100, 3));
    d.Write("src/c/d/e/deeper.txt", RandomBytes(100, 4));
    d.Write("outside/secret.txt", RandomBytes(100, 5));
    d.Write("solo.txt", RandomBytes(100, 6));
    d.Write("out/a/x.QAV", RandomBytes(10, 7)); // taken
    // A link in the source tree to a directory outside it, and a link in
    // the output directory where a directory of the tree goes.
    std::filesystem::create_directory_symlink("../outside", d / "src/link");
    std::filesystem::create_directory_symlink("../../victim", d / "out/a/b");

    const Outcome o =
        Cli({"encrypt", "--key-stdin", "--porcelain", "--tree", "--out", "out", "src", "solo.txt"},
            "k\n", d.path(), [] { ::umask(027); });
    EXPECT_EQ(o.status, 11) << o.err;
    const auto rows = ParseAsScript(o.out, d.path());
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows.at("src/top.txt"), (Row{"encrypted", "out/top.QAV", "ok"}));
    EXPECT_EQ(rows.at("src/c/d/e/deeper.txt"), (Row{"encrypted", "out/c/d/e/deeper.QAV", "ok"}));
    EXPECT_EQ(rows.at("solo.txt"), (Row{"encrypted", "out/solo.QAV", "ok"}));
    EXPECT_EQ(rows.at("src/a/x.txt"), (Row{"skipped", "", "name-taken"}));
    EXPECT_EQ(rows.at("src/a/b/deep.txt"), (Row{"skipped", "", "output-place"}));
    EXPECT_EQ(rows.at("src/link"), (Row{"skipped", "", "linked-directory"}));
    EXPECT_EQ(rows.size(), 6u) << o.out;
    EXPECT_NE(o.err.find("out/a/b はシンボリックリンク"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("/proc/self/fd"), std::string::npos) << o.err;

    EXPECT_TRUE(std::filesystem::is_empty(d / "victim"));
    EXPECT_FALSE(std::filesystem::exists(d / "outside/secret.QAV"));
    EXPECT_FALSE(std::filesystem::exists(d / "out/secret.QAV"));
    EXPECT_EQ(ReadAll(d / "out/a/x.QAV"), RandomBytes(10, 7));
    // New directories as mkdir makes them: 0777 less the umask.
    for (const char* dir : {"out/c", "out/c/d", "out/c/d/e"}) {
        struct stat st;
        ASSERT_EQ(::stat((d / dir).c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0750u) << dir;
    }

    // Back again, into another tree: the layout comes back.
    const Outcome back =
        Cli({"decrypt", "--key-stdin", "--tree", "--out", "restored", "out"}, "k\n", d.path(),
            [] { std::filesystem::create_directory("restored"); });
    EXPECT_EQ(back.status, 11) << back.err; // out/a/x.QAV is no container of ours
    EXPECT_EQ(ReadAll(d / "restored/c/d/e/deeper.txt"), RandomBytes(100, 4));
    EXPECT_EQ(ReadAll(d / "restored/top.txt"), RandomBytes(100, 1));
}

TEST(CliTree, NeedsAnOutputDirectory)
{
    TempDir d;
    const Outcome o = Cli({"encrypt", "--key-stdin", "--tree", "a.txt"}, "k\n", d.path());
    EXPECT_EQ(o.status, 10);
    EXPECT_NE(o.err.find("--tree は --out と一緒に"), std::string::npos) << o.err;
}

} // namespace
