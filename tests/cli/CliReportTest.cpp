// What tessaro-cli says is what happened, read as a script reads it: a path
// through a symbolic link and "..", a file that turns into a FIFO, changes
// while it is encrypted or has its output's name taken meanwhile, a kill in
// the middle of a run, and the lines of --porcelain and standard error.
#include "ProgramRun.h"
#include "ShimRun.h"
#include "tests/common/ReadBytes.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

using tessaro::test::RandomBytes;
using tessaro::test::ReadAll;
using tessaro::test::TempDir;

namespace {

namespace fs = std::filesystem;
using Outcome = tessaro::test::ProgramOutcome;
using Env = tessaro::test::ShimSwitches;
using tessaro::test::WithShim;

Outcome Cli(std::vector<std::string> args, const fs::path& cwd, const Env& env = {},
            const std::function<bool(const std::string&)>& killWhen = {})
{
    args.insert(args.begin(), TESSARO_CLI);
    return tessaro::test::RunProgram(args, "k\n", cwd, WithShim(env), killWhen);
}

// The --porcelain lines, each split into its four fields.
std::vector<std::vector<std::string>> Lines(const std::string& out)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            fields.push_back(line.substr(from, tab - from));
        }
        fields.push_back(line.substr(from));
        lines.push_back(fields);
    }
    return lines;
}

std::vector<uint8_t> Text(const char* text)
{
    return {text, text + std::strlen(text)};
}

struct ReportCase
{
    const char* name;
    // Makes the files in the directory (given as its path).
    std::function<void(const TempDir&)> make;
    std::vector<std::string> args;
    Env env;
    int status;
    // The lines of standard output, "%d/" standing for the directory.
    std::vector<std::string> porcelain;
    // Texts standard error holds, in this order.
    std::vector<std::string> errHolds;
    // What the disk holds afterwards: relative path and content ("" for
    // "must not exist", "*" for "exists, any content").
    std::vector<std::pair<std::string, std::string>> disk;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

// A tree with a link to another directory: t/src/sl -> ../other/deep, and a
// file f.txt in both t/src and t/other.
void LinkTree(const TempDir& d)
{
    fs::create_directories(d / "t/src");
    fs::create_directories(d / "t/other/deep");
    d.Write("t/src/f.txt", Text("src\n"));
    d.Write("t/other/f.txt", Text("other\n"));
    d.Write("t/other/deep/g.txt", Text("deep\n"));
    fs::create_directory_symlink("../other/deep", d / "t/src/sl");
}

class CliReport : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(CliReport, LinesAndStatusAreWhatTheDiskHolds)
{
    const ReportCase& c = GetParam();
    TempDir d;
    c.make(d);
    const Outcome o = Cli(c.args, d.path(), c.env);
    EXPECT_EQ(o.status, c.status) << o.err;
    std::string expected;
    for (std::string line : c.porcelain) {
        for (size_t at; (at = line.find("%d/")) != std::string::npos;) {
            line.replace(at, 3, d.path().native() + "/");
        }
        expected += line + "\n";
    }
    EXPECT_EQ(o.out, expected) << o.err;
    EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
    size_t at = 0;
    for (const std::string& text : c.errHolds) {
        at = o.err.find(text, at);
        ASSERT_NE(at, std::string::npos) << text << "\n" << o.err;
    }
    for (const auto& [path, content] : c.disk) {
        SCOPED_TRACE(path);
        if (content.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(d / path)));
        } else if (content != "*") {
            ASSERT_TRUE(fs::exists(d / path));
            const auto bytes = ReadAll(d / path);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
        } else {
            EXPECT_TRUE(fs::exists(d / path));
        }
    }
}

const std::string kBig = std::to_string(8 << 20);

INSTANTIATE_TEST_SUITE_P(
    Cases, CliReport,
    ::testing::Values(
        // ".." after a link is the link target's parent, as cat would read it.
        ReportCase{
            "DotDotAfterLinkNamesTheFileTheSystemOpens",
            LinkTree,
            {"encrypt", "--key-stdin", "--porcelain", "--remove", "delete", "t/src/sl/../f.txt"},
            {},
            0,
            {"encrypted\t%d/t/other/f.txt\t%d/t/other/f.QAV\tok"},
            {"暗号化: "},
            {{"t/src/f.txt", "src\n"},
             {"t/src/f.QAV", ""},
             {"t/other/f.txt", ""},
             {"t/other/f.QAV", "*"}}},
        ReportCase{"DotDotAfterLinkNamesTheDirectoryTheSystemOpens",
                   LinkTree,
                   {"encrypt", "--key-stdin", "--porcelain", "--jobs", "1", "t/src/sl/.."},
                   {},
                   0,
                   {"encrypted\t%d/t/other/deep/g.txt\t%d/t/other/deep/g.QAV\tok",
                    "encrypted\t%d/t/other/f.txt\t%d/t/other/f.QAV\tok"},
                   {},
                   {{"t/src/f.QAV", ""}, {"t/other/f.QAV", "*"}, {"t/other/deep/g.QAV", "*"}}},
        ReportCase{"TreeBelowDotDotAfterLinkKeepsTheLayoutOfWhatWasRead",
                   [](const TempDir& d) {
                       LinkTree(d);
                       fs::create_directory(d / "out");
                   },
                   {"encrypt", "--key-stdin", "--porcelain", "--jobs", "1", "--tree", "--out",
                    "out", "t/src/sl/.."},
                   {},
                   0,
                   {"encrypted\t%d/t/other/deep/g.txt\tout/deep/g.QAV\tok",
                    "encrypted\t%d/t/other/f.txt\tout/f.QAV\tok"},
                   {},
                   {{"out/f.QAV", "*"}, {"out/deep/g.QAV", "*"}}},
        // A file listed in a directory that is a FIFO by the time it is read:
        // refused at once, never waited on.
        ReportCase{"FifoSwappedInDuringTestIsRefusedWithoutWaiting",
                   [](const TempDir& d) {
                       fs::create_directory(d / "c");
                       d.Write("c/data.bin", Text("QAV01 not really a container"));
                   },
                   {"test", "--key-stdin", "--porcelain", "c"},
                   {{"TESSARO_SHIM_FIFO_AT", "data.bin"}},
                   11,
                   {"failed\t%d/c/data.bin\t\tnot-regular"},
                   {"通常のﾌｧｲﾙではありません"},
                   {}},
        // A source cut or grown while it is read: the row fails, naming the
        // file, and no container is left.
        ReportCase{"SourceCutWhileEncryptedFailsAndLeavesNoContainer",
                   [](const TempDir& d) {
                       d.Write("a.bin", RandomBytes(8 << 20, 1));
                       d.Write("b.txt", Text("next"));
                   },
                   {"encrypt", "--key-stdin", "--porcelain", "--jobs", "1", "a.bin", "b.txt"},
                   {{"TESSARO_SHIM_RESIZE_AT_FARREAD", std::to_string(3 << 20)}},
                   11,
                   {"skipped\t%d/a.bin\t\tcheck-failed", "encrypted\t%d/b.txt\t%d/b.QAV\tok"},
                   {"スキップ: ", "a.bin: 検証エラー: \"",
                    "a.bin\"の暗号化結果を確認できませんでした "
                    "読み込みの間にﾌｧｲﾙの長さが変わりました (" +
                        kBig + " ﾊﾞｲﾄ → "},
                   {{"a.QAV", ""}, {"b.QAV", "*"}}},
        ReportCase{"SourceGrownWhileEncryptedFailsAndLeavesNoContainer",
                   [](const TempDir& d) { d.Write("a.bin", RandomBytes(8 << 20, 2)); },
                   {"encrypt", "--key-stdin", "--porcelain", "--remove", "delete", "a.bin"},
                   {{"TESSARO_SHIM_RESIZE_AT_FARREAD", std::to_string(12 << 20)}},
                   11,
                   {"skipped\t%d/a.bin\t\tcheck-failed"},
                   {"読み込みの間にﾌｧｲﾙの長さが変わりました"},
                   {{"a.QAV", ""}, {"a.bin", "*"}}},
        // Another program takes the output's name while the file is
        // encrypted: no line says "encrypted", and its file stays its own.
        ReportCase{"NameTakenMeanwhileIsNeverReportedAsEncrypted",
                   [](const TempDir& d) { d.Write("a.txt", RandomBytes(4 << 20, 3)); },
                   {"encrypt", "--key-stdin", "--porcelain", "a.txt"},
                   {{"TESSARO_SHIM_CREATE_AT_FARREAD", "a.QAV"}},
                   4,
                   {"failed\t%d/a.txt\t\twrite-failed"},
                   {"原因: ", "a.QAV: File exists"},
                   {{"a.QAV", "theirs\n"}, {"a.txt", "*"}}},
        // With --porcelain standard output holds its lines alone: the wipe's
        // size line goes to standard error.
        ReportCase{"PorcelainWithWipeHoldsItsLinesAlone",
                   [](const TempDir& d) { d.Write("w.txt", Text("12345")); },
                   {"encrypt", "--key-stdin", "--porcelain", "--remove", "wipe", "w.txt"},
                   {},
                   0,
                   {"encrypted\t%d/w.txt\t%d/w.QAV\tok"},
                   {"in_file_size = 5\n"},
                   {{"w.txt", ""}, {"w.QAV", "*"}}},
        // A name taken before the run: nothing written, so no output named.
        ReportCase{"NameTakenHasNoOutput",
                   [](const TempDir& d) {
                       d.Write("n.txt", Text("mine"));
                       d.Write("n.QAV", Text("users own"));
                   },
                   {"encrypt", "--key-stdin", "--porcelain", "n.txt"},
                   {},
                   11,
                   {"skipped\t%d/n.txt\t\tname-taken"},
                   {"同名のファイルが存在します (n.QAV)"},
                   {{"n.QAV", "users own"}}},
        // A name with an escape sequence reaches standard error escaped.
        ReportCase{"ControlBytesOfANameReachStandardErrorEscaped",
                   [](const TempDir& d) { d.Write("t\x1b]0;owned\x07.txt", Text("x")); },
                   {"encrypt", "--key-stdin", "t\x1b]0;owned\x07.txt", "missing\x1b[2J"},
                   {},
                   11,
                   {},
                   {"スキップ: missing\\x1b[2J: ", "暗号化: ", "t\\x1b]0;owned\\x07.txt"},
                   {{"t\x1b]0;owned\x07.QAV", "*"}}},
        // A directory with nothing to check is no "all sound".
        ReportCase{"TestOfADirectoryWithoutContainersSaysSo",
                   [](const TempDir& d) {
                       fs::create_directory(d / "empty");
                       fs::create_directory(d / "plain");
                       d.Write("plain/readme.txt", Text("no container"));
                   },
                   {"test", "--key-stdin", "--porcelain", "empty", "plain"},
                   {},
                   11,
                   {"skipped\tempty\t\tno-container", "skipped\tplain\t\tno-container",
                    "skipped\t%d/plain/readme.txt\t\tnot-container"},
                   {"スキップ: empty: 検査するQAVﾌｧｲﾙがありません",
                    "スキップ: plain: 検査するQAVﾌｧｲﾙがありません"},
                   {}},
        ReportCase{"InfoOfAFileThatIsNoContainerSaysSo",
                   [](const TempDir& d) { d.Write("plain.txt", Text("no container")); },
                   {"info", "plain.txt"},
                   {},
                   11,
                   {},
                   {"スキップ: plain.txt: QAVﾌｧｲﾙではありません"},
                   {}}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// A container that holds an LHA archive, decrypted without --compress: the
// archive stays as it is, and the user hears what it is and how to expand it;
// with --compress the file written is named.
TEST(CliReportArchive, ArchiveKeptAsItIsIsNamedWithAHint)
{
    TempDir d;
    d.Write("doc.txt", Text("compressed text compressed text compressed text\n"));
    ASSERT_EQ(
        Cli({"encrypt", "--key-stdin", "--compress", "--remove", "delete", "doc.txt"}, d.path())
            .status,
        0);
    const Outcome o = Cli({"decrypt", "--key-stdin", "--porcelain", "doc.QAV"}, d.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "decrypted\t" + (d / "doc.QAV").native() + "\t" + (d / "doc.LZH").native() +
                         "\tok\n");
    EXPECT_NE(o.err.find((d / "doc.LZH").native() +
                         " はLHA圧縮ﾌｧｲﾙです。--compress を付けて復号すると展開します"),
              std::string::npos)
        << o.err;
    // Decrypted with --compress: no such word, and the output named is the
    // file the archive expanded into, not the archive that is gone.
    fs::remove(d / "doc.LZH");
    const Outcome expanded =
        Cli({"decrypt", "--key-stdin", "--compress", "--porcelain", "doc.QAV"}, d.path());
    EXPECT_EQ(expanded.status, 0) << expanded.err;
    EXPECT_EQ(expanded.err.find("LHA圧縮ﾌｧｲﾙです"), std::string::npos) << expanded.err;
    EXPECT_EQ(expanded.out, "decrypted\t" + (d / "doc.QAV").native() + "\t" +
                                (d / "doc.txt").native() + "\tok\n");
    EXPECT_TRUE(fs::exists(d / "doc.txt"));
    EXPECT_FALSE(fs::exists(d / "doc.LZH"));
}

// Killed (as by a crash) once the first lines are out: every line that says
// a file was encrypted names an output that is there, whole. The name of
// the 257th output is never given (the first batch written ahead holds 256):
// the run goes no further, and is killed once the shim says so, with the
// lines it printed until then, the first batch's and no others.
TEST(CliReportKill, EveryLineBeforeAKillIsOnTheDisk)
{
    TempDir d;
    fs::create_directory(d / "many");
    constexpr int kFiles = 600;
    for (int i = 0; i < kFiles; ++i) {
        d.Write("many/f" + std::to_string(i) + ".txt", RandomBytes(2048, uint32_t(i)));
    }
    const Outcome o =
        Cli({"encrypt", "--key-stdin", "--porcelain", "--jobs", "1", "many"}, d.path(),
            {{"TESSARO_SHIM_STALL_LINK", "257"}, {"TESSARO_SHIM_STALL_MARK", d / "stalled"}},
            [&](const std::string&) { return fs::exists(d / "stalled"); });
    ASSERT_EQ(o.signal, SIGKILL) << o.err;
    const auto lines = Lines(o.out.substr(0, o.out.rfind('\n') + 1));
    ASSERT_FALSE(lines.empty());
    for (const auto& fields : lines) {
        ASSERT_EQ(fields.size(), 4u);
        EXPECT_EQ(fields[0], "encrypted");
        // There, and whole: its header and 2048 bytes in whole blocks.
        std::error_code ec;
        const auto size = fs::file_size(fields[2], ec);
        EXPECT_FALSE(ec) << fields[2] << ": " << ec.message();
        EXPECT_GE(size, 2048u) << fields[2];
    }
}

} // namespace

namespace {

// Under a Japanese locale the system's words in a cause are Japanese too, as
// in the window. The locale is compiled into a directory of the test's own
// (LOCPATH), so nothing of the machine's is needed but its sources.
TEST(CliReportLocale, SystemMessagesFollowTheUsersLocale)
{
    TempDir d;
    const Outcome made = tessaro::test::RunProgram(
        {"/usr/bin/localedef", "-i", "ja_JP", "-f", "UTF-8", (d / "ja_JP.UTF-8").native()}, "",
        d.path());
    if (!fs::exists(d / "ja_JP.UTF-8/LC_MESSAGES")) {
        GTEST_SKIP() << "no ja_JP locale source (package locales): " << made.err;
    }
    d.Write("a.txt", Text("x"));
    std::vector<std::string> argv = {TESSARO_CLI, "encrypt", "--key-stdin",
                                     "--out",     "missing", "a.txt"};
    const auto run = [&](const char* lang) {
        return tessaro::test::RunProgram(argv, "k\n", d.path(), [&, lang] {
            ::unsetenv("LC_ALL");
            ::setenv("LOCPATH", d.path().c_str(), 1);
            ::setenv("LANG", lang, 1);
        });
    };
    const Outcome japanese = run("ja_JP.UTF-8");
    EXPECT_EQ(japanese.status, 3) << japanese.err;
    EXPECT_NE(japanese.err.find("原因: missing: そのようなファイルやディレクトリはありません"),
              std::string::npos)
        << japanese.err;
    const Outcome english = run("C.UTF-8");
    EXPECT_NE(english.err.find("原因: missing: No such file or directory"), std::string::npos)
        << english.err;
}

} // namespace
